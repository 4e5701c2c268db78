"""The Python half of the module `sonabelle`.

The program imports this module when its interpreter starts and calls
`initialise`, which adds the classes and functions below to the built-in
module `sonabelle`. RipScripts use them through that module: value objects
(pitches, volumes, pannings, phases, keys), the simple records that slice
effects receive, Tk windows, and the hooks through which the program finds
the RipScript that is running and offers auto-completion.
"""

import enum
import math
import os
import sys
import tkinter
from tkinter import ttk

import sonabelle

# Export type codes of Rip `export`.
RIP = 0
WAV16 = 100
WAV24 = 101
WAV32 = 102
FLAC16 = 200
FLAC32 = 201
OGG32 = 300
MP3 = 400

# The document's full level; a volume's amplitude of 1.0 stands for it.
_FULL_LEVEL = 32767


def _midi_to_frequency(midi_number):
    return 440.0 * 2.0 ** ((midi_number - 69.0) / 12.0)


def _frequency_to_midi(frequency):
    if frequency <= 0.0:
        return 0.0
    return 69.0 + 12.0 * math.log2(frequency / 440.0)


class _OwnedValue:
    """A value that is either free-standing or a live view of one script
    object (its owner): reading asks the owner, writing hands the value back
    to the owner's attribute."""

    _owner_attribute = None

    def __init__(self):
        self._owner = None
        self._handing_back = False

    def _write_back(self):
        if self._owner is None:
            return
        # The owner's setter reads the new value from this object: while it
        # does, the object answers what was just assigned, not the owner's
        # current state.
        self._handing_back = True
        try:
            setattr(self._owner, self._owner_attribute, self)
        finally:
            self._handing_back = False

    def _reads_owner(self):
        return self._owner is not None and not getattr(self, "_handing_back", False)


class Pitch(_OwnedValue):
    """A pitch, readable as a frequency in hertz or as a MIDI number."""

    def __init__(self, number=0.0, is_frequency=False):
        super().__init__()
        self._number = float(number)
        self._is_frequency = bool(is_frequency)
        self._formant = False

    def _add_owner(self, owner):
        self._owner = owner
        self._formant = False

    def _add_formant_owner(self, owner):
        self._owner = owner
        self._formant = True

    @property
    def _owner_attribute(self):
        return "formant_pitch" if self._formant else "pitch"

    def _pair(self):
        if not self._reads_owner():
            return self._number, self._is_frequency
        if self._formant:
            return self._owner._internal_formant_pitch()
        return self._owner._internal_pitch()

    @property
    def frequency(self):
        number, is_frequency = self._pair()
        return float(number) if is_frequency else _midi_to_frequency(number)

    @frequency.setter
    def frequency(self, value):
        self._number, self._is_frequency = float(value), True
        self._write_back()

    @property
    def midi_number(self):
        number, is_frequency = self._pair()
        return _frequency_to_midi(number) if is_frequency else float(number)

    @midi_number.setter
    def midi_number(self, value):
        self._number, self._is_frequency = float(value), False
        self._write_back()

    def adjust(self, semitones):
        """Moves the pitch by a number of semitones."""
        adjust_owner = getattr(self._owner, "_adjust_midi_number", None)
        if adjust_owner is not None:
            adjust_owner(semitones, self._formant)
        else:
            self.midi_number = self.midi_number + semitones

    def __repr__(self):
        return "Pitch(frequency=%.3f, midi_number=%.3f)" % (self.frequency, self.midi_number)


class Volume(_OwnedValue):
    """A volume as an amplitude: 1.0 is the document's full level."""

    _owner_attribute = "volume"

    def __init__(self, amplitude=0.0):
        super().__init__()
        self._amplitude = float(amplitude)

    @property
    def amplitude(self):
        if not self._reads_owner():
            return self._amplitude
        return float(self._owner._internal_volume())

    @amplitude.setter
    def amplitude(self, value):
        self._amplitude = float(value)
        self._write_back()

    def adjust_db(self, decibels):
        """Changes the volume by a number of decibels."""
        adjust_owner = getattr(self._owner, "_adjust_db", None)
        if adjust_owner is not None:
            adjust_owner(decibels)
        else:
            self.amplitude = self.amplitude * 10.0 ** (decibels / 20.0)

    def __repr__(self):
        return "Volume(amplitude=%.5f)" % self.amplitude


class Panning(_OwnedValue):
    """A position between the speakers: the angle in degrees from -45
    (left) to 45 (right), and the distance (1.0)."""

    _owner_attribute = "panning"

    def __init__(self, angle=0.0, distance=1.0):
        super().__init__()
        self._angle = float(angle)
        self._distance = float(distance)

    def _pair(self):
        if not self._reads_owner():
            return self._angle, self._distance
        return self._owner._internal_panning()

    @property
    def angle(self):
        return float(self._pair()[0])

    @angle.setter
    def angle(self, value):
        self._angle, self._distance = float(value), self.distance
        self._write_back()

    @property
    def distance(self):
        return float(self._pair()[1])

    @distance.setter
    def distance(self, value):
        self._angle, self._distance = self.angle, float(value)
        self._write_back()

    def __repr__(self):
        return "Panning(angle=%.3f, distance=%.3f)" % (self.angle, self.distance)


class Channel(enum.IntEnum):
    """The two stereo channels whose phases a layer slice holds."""

    LEFT = 0
    RIGHT = 1


CHANNEL_LEFT = Channel.LEFT
CHANNEL_RIGHT = Channel.RIGHT


class Phase:
    """The phases, in degrees, of the two channels of one layer slice."""

    def __init__(self, owner):
        self._owner = owner

    @property
    def left(self):
        return self._owner._get_phase(CHANNEL_LEFT)

    @left.setter
    def left(self, degrees):
        self._owner._set_phase(CHANNEL_LEFT, float(degrees))

    @property
    def right(self):
        return self._owner._get_phase(CHANNEL_RIGHT)

    @right.setter
    def right(self, degrees):
        self._owner._set_phase(CHANNEL_RIGHT, float(degrees))

    def __repr__(self):
        return "Phase(left=%.3f, right=%.3f)" % (self.left, self.right)


_MAJOR_KEYS_WITH_SHARPS = ["C", "G", "D", "A", "E", "B", "F#", "C#"]
_MAJOR_KEYS_WITH_FLATS = ["C", "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"]
_MINOR_KEYS_WITH_SHARPS = ["A", "E", "B", "F#", "C#", "G#", "D#", "A#"]
_MINOR_KEYS_WITH_FLATS = ["A", "D", "G", "C", "F", "Bb", "Eb", "Ab"]


class Key:
    """A key signature: major or minor, and its number of sharps (positive)
    or flats (negative)."""

    def __init__(self, major, sharps, count):
        self.major = bool(major)
        self.sharps = int(count) if sharps else -int(count)

    @property
    def name(self):
        count = min(abs(self.sharps), 7)
        if self.major:
            tonics = _MAJOR_KEYS_WITH_SHARPS if self.sharps >= 0 else _MAJOR_KEYS_WITH_FLATS
        else:
            tonics = _MINOR_KEYS_WITH_SHARPS if self.sharps >= 0 else _MINOR_KEYS_WITH_FLATS
        return "%s %s" % (tonics[count], "major" if self.major else "minor")

    def __str__(self):
        return self.name

    def __repr__(self):
        return "Key(%r)" % self.name


class SimpleHarmonic:
    """One harmonic handed to a slice effect: its pitch (or None) and volume."""

    def __init__(self, pitch, volume):
        self.pitch = pitch
        self.volume = volume


class SimpleSlice:
    """One slice handed to a slice effect; the effect changes it in place."""

    def __init__(self, pitch, formant_pitch, volume, panning, harmonics):
        self.pitch = pitch
        self.formant_pitch = formant_pitch
        self.volume = volume
        self.panning = panning
        self.harmonics = harmonics


def amplitude(value):
    """A volume of the amplitude (1.0 is the full level)."""
    return Volume(value)


def frequency(value):
    """A pitch of the frequency in hertz."""
    return Pitch(value, True)


def midi_number(value):
    """A pitch of the MIDI number."""
    return Pitch(value, False)


def panning(angle, distance=1.0):
    """A panning of the angle in degrees (-45 left to 45 right)."""
    return Panning(angle, distance)


class Window(tkinter.Toplevel):
    """A RipScript's own window, placed beside the main view on the sides
    named by anchor (letters N, S, E, W; none for all four). It opens when
    the RipScript gives the document back and closes with the RipScript."""

    def __init__(self, *args, sonabelle_tk, sonabelle_script_name, title=None, anchor="", option=False,
                 **options):
        super().__init__(sonabelle_tk, *args, **options)
        self.sonabelle_script_name = sonabelle_script_name
        self.withdraw()
        if title is not None:
            self.title(title)
        # Keys typed here that belong to the main view (editing commands)
        # reach it; closing the window tells the program.
        self.bind("<KeyPress>", sonabelle._key_handler, add="+")
        self.bind("<Destroy>", sonabelle._close_handler, add="+")
        sonabelle._add_window(format(self.winfo_id(), "x"), str(anchor), bool(option), self)


_tk_root = None


def _ttk_style_init():
    """Prepares the themed widgets of script windows, once the Tk root exists."""
    global _tk_root
    _tk_root = tkinter._get_default_root()
    style = ttk.Style(_tk_root)
    if "clam" in style.theme_names():
        style.theme_use("clam")


def _pop_up(_host, duration, message):
    """Shows a passing message in the middle of the screen for the duration
    in seconds."""
    window = tkinter.Toplevel(_tk_root)
    window.overrideredirect(True)
    ttk.Label(window, text=str(message), padding=12, relief="solid").pack()
    window.update_idletasks()
    x = (window.winfo_screenwidth() - window.winfo_reqwidth()) // 2
    y = (window.winfo_screenheight() - window.winfo_reqheight()) // 3
    window.geometry("+%d+%d" % (x, y))
    window.after(max(int(duration * 1000), 1), window.destroy)


# Which RipScript code belongs to: RipScripts are packages in the RipScripts
# folder, so a file's first folder below it names its RipScript.

def _ripscripts_root():
    return sonabelle._ripscripts_folder()


def _script_of_file(path):
    root = _ripscripts_root()
    if not path or not path.startswith(root):
        return ""
    return path[len(root):].split("/", 1)[0]


def _function_scriptname(function):
    """The folder name of the RipScript that defines the function ("" when none)."""
    code = getattr(function, "__code__", None)
    if code is None:
        code = getattr(getattr(function, "__func__", None), "__code__", None)
    return _script_of_file(code.co_filename) if code is not None else ""


def _traceback_scriptname(traceback):
    """The folder name of the RipScript whose code the innermost frame of the
    traceback that lies in a RipScript belongs to ("" when none)."""
    name = ""
    while traceback is not None:
        found = _script_of_file(traceback.tb_frame.f_code.co_filename)
        if found:
            name = found
        traceback = traceback.tb_next
    return name


def _ripscript_folder():
    """The folder of the RipScript whose code is running ("" when none)."""
    frame = sys._getframe(1)
    while frame is not None:
        name = _script_of_file(frame.f_code.co_filename)
        if name:
            return _ripscripts_root() + name
        frame = frame.f_back
    return ""


# Names a RipScript module keeps when it is wiped before a reload: what the
# import system needs to reload it.
_MODULE_ESSENTIALS = ("__name__", "__file__", "__path__", "__package__", "__loader__", "__spec__",
                      "__builtins__", "__ripscript__")


def _wipe_module(module):
    """Clears a RipScript module before it is reloaded, so that nothing of
    the previous run survives."""
    for name in list(vars(module)):
        if name not in _MODULE_ESSENTIALS:
            delattr(module, name)


def _insert_magic_into_module(module):
    """Prepares a freshly loaded RipScript module: it learns the folder name
    of its RipScript."""
    module.__ripscript__ = _script_of_file(getattr(module, "__file__", "") or "")


# Auto-completion is optional: without the completion engine (or when it
# fails) it answers nothing, and the program runs on without it.

def _create_jedi_environment():
    """The completion engine's environment, or None when it is missing."""
    try:
        import jedi
        return jedi.api.environment.InterpreterEnvironment()
    except Exception:
        return None


def _call_template(docstring):
    """The parameter list a call completes with, from a docstring's field
    list: "name=" for a parameter that needs a value, "name\u2248" for one that
    may be None, "(\u2026)" when the docstring has no field list."""
    fields = [line.strip() for line in docstring.splitlines() if line.strip().startswith(":")]
    if not any(field.startswith((":param", ":type:", ":rtype:")) for field in fields):
        return "(\u2026)"
    parameters = []
    for index, field in enumerate(fields):
        if not (field.startswith(":param ") and field.endswith(":")):
            continue
        words = field[len(":param "):-1].split()
        if len(words) >= 2:
            parameters.append(words[-1] + "=")
        elif words:
            following = fields[index + 1] if index + 1 < len(fields) else ""
            optional = following.startswith(":type:") and following.endswith("or None")
            parameters.append(words[0] + ("\u2248" if optional else "="))
    return "(" + ", ".join(parameters) + ")"


def _reference_key(completion):
    """"sonabelle.<Type>.<member>" for a member of one of the module's types
    (the host's type is Sonabelle), else None."""
    parts = (completion.full_name or "").split(".")
    if len(parts) != 3 or parts[0] != "sonabelle":
        return None
    return ".".join(parts) if isinstance(getattr(sonabelle, parts[1], None), type) else None


def _completion_entry(completion):
    """The candidate, with its call template when it is callable, and its
    detail: a reference key or the engine's description, never empty."""
    name = completion.name
    if completion.type in ("function", "class"):
        try:
            docstring = completion.docstring(raw=True)
        except Exception:
            docstring = ""
        if docstring:
            name += _call_template(docstring)
    detail = _reference_key(completion) or completion.description or " "
    return name, detail


def _autocompletions(environment, text, line, column, host=None):
    """(length typed, candidates, details) at the line (from 1) and column
    (bytes from the line start) of a RipScript, whose module sees the host
    object as `sonabelle`; candidates and details are separated by the byte
    0x01."""
    if environment is None:
        return 0, "", ""
    try:
        import jedi
        lines = text.split("\n")
        typed_line = lines[line - 1] if 0 < line <= len(lines) else ""
        character = len(typed_line.encode("utf-8")[:column].decode("utf-8", "replace"))
        # Completion reads the live objects but never runs their getters.
        jedi.settings.allow_unsafe_interpreter_executions = False
        script = jedi.Interpreter(text, [{"sonabelle": host}],
                                  path=os.path.join(_ripscripts_root(), "completion.py"),
                                  project=jedi.Project(_ripscripts_root()))
        completions = script.complete(line, character)
        if not completions:
            return 0, "", ""
        typed = len(completions[0].name) - len(completions[0].complete)
        entries = [_completion_entry(completion) for completion in completions]
    except Exception:
        return 0, "", ""
    return typed, "\x01".join(name for name, _ in entries), "\x01".join(detail for _, detail in entries)


_EXPORTS = (
    "RIP", "WAV16", "WAV24", "WAV32", "FLAC16", "FLAC32", "OGG32", "MP3",
    "Pitch", "Volume", "Panning", "Phase", "Channel", "CHANNEL_LEFT", "CHANNEL_RIGHT", "Key",
    "SimpleHarmonic", "SimpleSlice", "amplitude", "frequency", "midi_number", "panning", "Window",
    "_ttk_style_init", "_pop_up", "_function_scriptname", "_traceback_scriptname", "_ripscript_folder",
    "_wipe_module", "_insert_magic_into_module", "_create_jedi_environment", "_autocompletions",
)


def initialise():
    """Completes the module `sonabelle` with the names above."""
    for name in _EXPORTS:
        setattr(sonabelle, name, globals()[name])
