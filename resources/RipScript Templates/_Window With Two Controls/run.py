"""
Description: Opens a window of its own beside the view with a text field and a button; the button shows what was typed. The RipScript keeps running while its window is open.
Category: Getting Started
Level: Beginner
Version: 1.0
"""

import tkinter
from tkinter import ttk

from sonabelle import Window


def ripscript():
    global window
    window = Window(sonabelle_tk=tkinter._get_default_root(), sonabelle_script_name=__name__,
                    title="Two Controls", anchor="E")
    text = tkinter.StringVar(window, value="Type here")
    ttk.Entry(window, textvariable=text, width=30).pack(padx=8, pady=8)
    ttk.Button(window, text="Show", command=lambda: sonabelle.pop_up(text.get(), 2.0)).pack(padx=8, pady=(0, 8))
