"""
Description: Shows the time of day for five seconds. A start for RipScripts that tell the user something while they work.
Category: Utilities
Level: Intermediate
Version: 1.0
"""

import time

SECONDS_SHOWN = 5.0


def ripscript():
    sonabelle.pop_up(duration=SECONDS_SHOWN, message=time.strftime("It is %H:%M."))
