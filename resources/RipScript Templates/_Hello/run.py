"""
Description: Shows a short greeting in the middle of the screen. The smallest RipScript there is: change the text and run it again.
Category: Getting Started
Level: Beginner
Version: 1.0
"""


def ripscript():
    # `sonabelle` is the program itself, given to every RipScript.
    sonabelle.pop_up("Hello from your first RipScript!", 3.0)
