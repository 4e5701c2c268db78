"""
Description: Keeps notes about the piece being worked on in a window of their own, with a button that clears them.
Category: Utilities
Level: Intermediate
Version: 1.0
"""

import tkinter
from tkinter import ttk

from sonabelle import Window


def ripscript():
    global window
    window = Window(sonabelle_tk=tkinter._get_default_root(), sonabelle_script_name=__name__,
                    title="Notes", anchor="S")
    notes = tkinter.Text(window, width=50, height=6, wrap="word")
    notes.pack(fill="both", expand=True, padx=8, pady=8)
    ttk.Button(window, text="Clear", command=lambda: notes.delete("1.0", "end")).pack(pady=(0, 8))
