/*
 * Runs short Python snippets in the live interpreter and compares the text form of their `result`
 * with an expected string, so a failure prints what Python really saw. The snippets check that the
 * names scripts use exist in `sonabelle`, that its value objects convert units, and that an object
 * with an owner reads from and writes to that owner. Others tie code back to the RipScript folder
 * it was loaded from. The interpreter and its loaded modules stay alive between snippets, and the
 * last test needs only the C++ name check.
 */
#include "script_test_runtime.h"

#include "scripting/script_module_names.h"

namespace {

using namespace script_test;

class CompanionCodeTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no snippet runs without an
    // interpreter.
    void SetUp() override { ASSERT_TRUE(EnsureRuntime()); }
};

TEST_F(CompanionCodeTest, CompletesTheModuleWithWhatTheProgramCalls) {
    // The comprehension keeps only the names that are absent, so a failure lists exactly which
    // ones are missing.
    EXPECT_EQ(RunPython("names = ['Window', 'Volume', 'Pitch', 'Phase', 'Panning', 'amplitude', 'frequency',"
                        " 'midi_number', 'panning', 'Key', 'Channel', 'SimpleSlice', 'SimpleHarmonic',"
                        " '_create_jedi_environment', '_ttk_style_init', '_autocompletions', '_wipe_module',"
                        " '_insert_magic_into_module', '_pop_up', '_function_scriptname',"
                        " '_traceback_scriptname', '_ripscript_folder']\n"
                        "result = [name for name in names if not hasattr(sonabelle, name)]"),
              "[]");
    // `getattr` has no default here, so a missing constant raises an error instead of giving a
    // wrong number. The order of the names is the order of the expected values.
    EXPECT_EQ(RunPython("result = [getattr(sonabelle, n) for n in"
                        " ('RIP', 'WAV16', 'WAV24', 'WAV32', 'FLAC16', 'FLAC32', 'OGG32', 'MP3')]"),
              "[0, 100, 101, 102, 200, 201, 300, 400]");
    EXPECT_EQ(RunPython("import tkinter\nresult = issubclass(sonabelle.Window, tkinter.Toplevel)"), "True");
    // The channels must be members of `Channel` and also convert to the integers 0 and 1.
    EXPECT_EQ(RunPython("result = int(sonabelle.CHANNEL_LEFT), int(sonabelle.CHANNEL_RIGHT),"
                        " isinstance(sonabelle.CHANNEL_LEFT, sonabelle.Channel)"),
              "(0, 1, True)");
}

TEST_F(CompanionCodeTest, FreeValuesConvertAndKeysAreNamed) {
    // 440 Hz is MIDI note 69, and note 81 lies 12 semitones, one octave, above it, which doubles
    // the frequency to 880 Hz. Rounding to six places hides the floating-point error of the
    // logarithm and the power.
    EXPECT_EQ(RunPython("result = round(sonabelle.frequency(440.0).midi_number, 6),"
                        " round(sonabelle.midi_number(81).frequency, 6), sonabelle.amplitude(0.5).amplitude"),
              "(69.0, 880.0, 0.5)");
    // `panning` given only an angle has distance 1.0, and an integer angle of 10 reads back as the
    // float 10.0.
    EXPECT_EQ(RunPython("p = sonabelle.panning(-30.0)\nresult = p.angle, p.distance, sonabelle.Panning(10, 1).angle"),
              "(-30.0, 1.0, 10.0)");
    EXPECT_EQ(RunPython("result = str(sonabelle.Key(1, 1, 2)), str(sonabelle.Key(0, 0, 3)), sonabelle.Key(1, 0, 0).sharps"),
              "('D major', 'C minor', 0)");
    // The slice hands its arguments back unchanged: they stay integers and are not turned into
    // value objects. The second argument of `SimpleHarmonic` is its volume.
    EXPECT_EQ(RunPython("s = sonabelle.SimpleSlice(1, 2, 3, 4, [sonabelle.SimpleHarmonic(None, 5)])\n"
                        "result = s.pitch, s.formant_pitch, s.volume, s.panning, s.harmonics[0].volume"),
              "(1, 2, 3, 4, 5)");
}

// A script object as the program's types present themselves to the value
// objects: internal readers and setters that take the value object back.
const std::string kOwner =
    "class Owner:\n"
    "    def __init__(self): self.written = []\n"
    "    def _internal_pitch(self): return (60.0, False)\n"
    "    def _internal_formant_pitch(self): return (523.25, True)\n"
    "    def _internal_volume(self): return 0.25\n"
    "    def _internal_panning(self): return (12.0, 1.0)\n"
    "    def __setattr__(self, name, value):\n"
    "        if name == 'written': object.__setattr__(self, name, value)\n"
    "        elif name == 'pitch': self.written.append((name, type(value).__name__, value.midi_number))\n"
    "        elif name == 'formant_pitch': self.written.append((name, type(value).__name__, value.frequency))\n"
    "        elif name == 'volume': self.written.append((name, type(value).__name__, value.amplitude))\n"
    "        else: self.written.append((name, type(value).__name__, value.angle, value.distance))\n"
    "owner = Owner()\n";

TEST_F(CompanionCodeTest, OwnedValuesReadTheOwnerAndWriteBackThroughIt) {
    // Every object starts with a placeholder number, yet reading it must give the owner's number.
    // The flag in the owner's pair goes with the unit: (60.0, False) is read as MIDI note 60,
    // while (523.25, True) is read as a frequency of 523.25 Hz.
    EXPECT_EQ(RunPython(kOwner +
                        "pitch = sonabelle.midi_number(0.0); pitch._add_owner(owner)\n"
                        "formant = sonabelle.frequency(0.0); formant._add_formant_owner(owner)\n"
                        "volume = sonabelle.amplitude(0.0); volume._owner = owner\n"
                        "pan = sonabelle.Panning(0.0, 1.0); pan._owner = owner\n"
                        "result = pitch.midi_number, formant.frequency, volume.amplitude, pan.angle"),
              "(60.0, 523.25, 0.25, 12.0)");
    // Assigning a property makes the object set itself as an attribute of the owner, whose
    // `__setattr__` reads the number back out of it. During that call the object must answer 62.0,
    // not the owner's 60.0. This owner only logs what it gets, so a later read gives 60.0 again.
    // Changing the angle alone still passes on the distance of 1.0.
    EXPECT_EQ(RunPython(kOwner +
                        "pitch = sonabelle.midi_number(0.0); pitch._add_owner(owner)\n"
                        "formant = sonabelle.frequency(0.0); formant._add_formant_owner(owner)\n"
                        "volume = sonabelle.amplitude(0.0); volume._owner = owner\n"
                        "pan = sonabelle.Panning(0.0, 1.0); pan._owner = owner\n"
                        "pitch.midi_number = 62; formant.frequency = 600.0; volume.amplitude = 0.5; pan.angle = 10\n"
                        "result = owner.written, pitch.midi_number, volume.amplitude, pan.angle"),
              "([('pitch', 'Pitch', 62.0), ('formant_pitch', 'Pitch', 600.0), ('volume', 'Volume', 0.5),"
              " ('panning', 'Panning', 10.0, 1.0)], 60.0, 0.25, 12.0)")
        << "the owner reads the value assigned; afterwards the object reads the owner again";
    // An owner of None leaves the object with its own number. A gain of 20 dB is a factor of 10,
    // so 0.5 becomes 5.0, with no limit at 1.0.
    EXPECT_EQ(RunPython("v = sonabelle.amplitude(0.5)\nv._owner = None\nv.adjust_db(20.0)\nresult = round(v.amplitude, 6)"),
              "5.0");
}

TEST_F(CompanionCodeTest, RipScriptOfCodeIsFoundFromItsFile) {
    // The folder name `namer` is the script's name, and the file is imported as `namer.run`.
    WriteFile(RipScriptsFolder() / "namer" / "run.py",
              "def ripscript():\n"
              "    raise RuntimeError('x')\n"
              "def folder():\n"
              "    import sonabelle\n"
              "    return sonabelle._ripscript_folder()\n");
    // Python deletes `error` at the end of the except block, so the traceback is saved under
    // another name. It begins in this snippet's own frame, and the script must still be found from
    // the deeper one. `len` is built in and has no source file, hence the empty name.
    EXPECT_EQ(RunPython("import importlib\nmodule = importlib.import_module('namer.run')\n"
                        "sonabelle._insert_magic_into_module(module)\n"
                        "try:\n    module.ripscript()\nexcept RuntimeError as error:\n"
                        "    traceback = error.__traceback__\n"
                        "result = (sonabelle._function_scriptname(module.ripscript),"
                        " sonabelle._traceback_scriptname(traceback), module.__ripscript__,"
                        " module.folder() == sonabelle._ripscripts_folder() + 'namer',"
                        " sonabelle._function_scriptname(len))"),
              "('namer', 'namer', 'namer', True, '')");
    // This import returns the module already loaded by the snippet above. Wiping it removes the
    // script's functions and leftover variables but keeps `__name__`, so the same module object
    // can still be identified.
    EXPECT_EQ(RunPython("import importlib\nmodule = importlib.import_module('namer.run')\n"
                        "module.leftover = 1\nsonabelle._wipe_module(module)\n"
                        "result = hasattr(module, 'leftover'), hasattr(module, 'ripscript'), module.__name__"),
              "(False, False, 'namer.run')");
}

TEST_F(CompanionCodeTest, ScriptFolderNamesMayNotHideOtherModules) {
    struct NameCase {
        const char16_t* name;
        bool usable;
    };
    // A script is imported as its folder name plus `.run`, so a folder called `json` would stand
    // in the way of the standard module, and a dot would be read as a package boundary. A space
    // does no harm, because the import is made from a string.
    const NameCase cases[] = {
        {u"My Tool", true},        {u"harmoniser", true},     {u"json", false},
        {u"tkinter", false},       {u"_tkinter", false},      {u"sys", false},
        {u"sonabelle", false},     {u"sonabelle_additions", false},
        {u"sitecustomize", false}, {u"usercustomize", false}, {u"a.b", false},
        {u"", false},
    };
    for (const NameCase& name : cases) {
        // The name is added to the message because all the cases share this one line.
        EXPECT_EQ(IsUsableScriptModuleName(name.name), name.usable) << U16ToUtf8(name.name);
    }
}

}  // namespace
