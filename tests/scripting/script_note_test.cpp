// The script type sonabelle.Note: finding its note again on every use and
// raising once it has gone, the attributes and attribute dictionary of the
// note, its commands, and the routines that every note-level type shares.

#include "script_document_fixture.h"
#include "script_stand_in_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/rip_list.h"
#include "editing/note_edit_scope.h"
#include "editing/remembered_notes.h"
#include "notes/note_rows.h"
#include "scripting/script_note.h"
#include "scripting/script_note_data.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

// Tests here pair a script with the records behind it: Run executes Python against the second Rip
// and returns the repr of `result`, an empty string when there is none, or "<type>: <message>"
// when the script raises. Record and Notes then show what the script did to the document. Script
// variables do not survive from one Run to the next, so what a later Run sees must live in the
// document itself.
class NoteTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        // The script itself only defines an empty ripscript(); the code under test is handed to
        // Run, which executes it in this script's name.
        script_ = AddRipScript("Tool", "def ripscript():\n    pass\n");
    }
    void TearDown() override {
        {
            ScriptLock lock;
            PyGC_Collect();
            slices_.reset();
            ranges_.reset();
        }
        ScriptDocumentTest::TearDown();
    }

    // Runs the code with `rip` the second Rip (three tonal notes of eight
    // slices, then a percussion note) and `n` its note 1.
    std::string Run(const std::string& code) {
        // The Rip is named by its key and the note by its index, looked up afresh for each Run.
        // After a delete, `n` is therefore whichever note has moved to index 1.
        const std::string prelude = "rip = sonabelle.Rip(" + std::to_string(ripList().entries[1].key) +
                                    ", -1)\nn = sonabelle.Note(rip, 1)\n";
        return RunAs(script_, prelude + code);
    }

    // The interpreter's error as "<type>: <message>", cleared.
    static std::string ErrorText() {
        // PyErr_Fetch clears the error and hands over three references that this function must
        // release; each of them can be null.
        PyObject* type = nullptr;
        PyObject* value = nullptr;
        PyObject* trace = nullptr;
        PyErr_Fetch(&type, &value, &trace);
        // A fetched value may still be null or a bare argument instead of an exception object.
        // Normalising makes it an instance, so that PyObject_Str below yields the message.
        PyErr_NormalizeException(&type, &value, &trace);
        // With no error pending the answer is "none", so a missing error shows up as a failed
        // comparison and not as a crash.
        std::string text = type != nullptr ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "none";
        if (PyObject* message = value != nullptr ? PyObject_Str(value) : nullptr) {
            text += std::string(": ") + PyUnicode_AsUTF8(message);
            Py_DECREF(message);
        }
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(trace);
        return text;
    }

    // A number as the interpreter shows it (shortest round trip).
    static std::string Shown(double value) {
        // The longest shortest-form double takes 24 characters, such as -1.7976931348623157e+308,
        // so 32 suffice. to_chars writes no terminating zero, hence the string built from the end
        // pointer.
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value);
        return std::string(text, written.ptr);
    }

    // Dereferences without a check: the note must exist and still have its analysis. The note is
    // looked up on each call, so the answer follows the list after notes have been removed or
    // moved.
    HarmonicRecord& Record(int32_t note) { return *Notes(second_).notes[note].analysis; }

    SBRipScript* script_ = nullptr;
    std::unique_ptr<StandInKind> slices_;
    std::unique_ptr<StandInKind> ranges_;
};

TEST_F(NoteTest, MakingAndResolvingRaiseTheirErrorsInOrder) {
    // A negative index is refused when the object is made, but one past the end is not: with notes
    // 0 to 3, Note(rip, 4) fails only once .start looks for its note. bool() answers False for a
    // missing note instead of raising, so in the delete case it is the comparison that raises.
    const struct {
        const char* code;
        std::string answer;
    } cases[] = {
        {"result = n.start", "0.5"},
        {"sonabelle.Note(rip, -1)", "ValueError: " + WithSupportSuffix("Note index must be 0 or higher")},
        {"sonabelle.Note(3, 0)", "TypeError: Note() argument 1 must be sonabelle.Rip, not int"},
        {"n.__init__(rip, 0)", "TypeError: Calling __init__() manually on a Note is not supported"},
        {"sonabelle.Note(rip, 4).start", "RuntimeError: " + WithSupportSuffix("Note not found (2)")},
        {"n.delete()\nresult = (bool(n), n == n)", "RuntimeError: Note not found - has it been deleted?"},
        {"result = bool(sonabelle.Note(rip, 9))", "False"},
    };
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;

    // From here the C++ routine is called directly, so the lock has to be held until the reference
    // taken by Made is released at the end.
    ScriptLock lock;
    PyObject* note = Made("import sonabelle\nmade = sonabelle.Note(sonabelle.Rip(" +
                          std::to_string(ripList().entries[1].key) + ", -1), 2)\n");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(ResolveNoteObject(note, "Slice"));
    // The note stays in the list but loses its slice data. The second argument selects the error:
    // null reports a TypeError about the Note itself, while a type name reports a RuntimeError for
    // an object that belongs to the Note.
    Notes(second_).notes[2].analysis.reset();
    EXPECT_FALSE(ResolveNoteObject(note, nullptr));
    EXPECT_EQ(ErrorText(), "TypeError: " + WithRipDataSuffix("Note contains invalid slice data"));
    EXPECT_FALSE(ResolveNoteObject(note, "Slice"));
    EXPECT_EQ(ErrorText(), "RuntimeError: " + WithSupportSuffix("Slice is from a Note that contains invalid slice data"));
    // An unset index marks an object whose note was removed. The slice data is still missing as
    // well, so the message also shows that the missing note is reported first.
    HeadOf(note)->index = kItemNotSet;
    EXPECT_FALSE(ResolveNoteObject(note, "Slice"));
    EXPECT_EQ(ErrorText(), "RuntimeError: Slice is from a missing Note - has it been deleted?");
    // An object that is not a Note at all is reported as an error too, with a numbered message
    // that sets it apart from a deleted note.
    EXPECT_FALSE(ResolveNoteObject(Py_None, "Slice"));
    EXPECT_EQ(ErrorText(), "RuntimeError: " + WithSupportSuffix("Slice is from a missing Note (1)"));
    Py_DECREF(note);
}

TEST_F(NoteTest, ObjectsOfOneNoteAreEqualUnhashableAndShareItsAttributes) {
    // Two separate objects for note 1 compare equal, and a tag set through one is read through the
    // other. Comparing with something that is not a Note gives False and raises nothing.
    EXPECT_EQ(Run("m = sonabelle.Note(rip, 1)\nn.tag = 'drum'\n"
                  "result = (n == m, n != sonabelle.Note(rip, 0), m.tag, n == 1)"),
              "(True, True, 'drum', False)");
    // Equality without a hash keeps Notes out of sets and dictionary keys.
    EXPECT_EQ(Run("{n}"), "TypeError: unhashable type: 'sonabelle.Note'");
    EXPECT_EQ(Run("result = n.tag"), "'drum'") << "the attributes belong to the note, not the object";
    EXPECT_EQ(Run("n.missing"), "AttributeError: 'note' object has no attribute 'missing'");
    // Deleting and assigning a read-only attribute are refused with different messages, so both
    // paths are checked.
    EXPECT_EQ(Run("del n.start"), "AttributeError: A Note's start cannot be deleted");
    EXPECT_EQ(Run("n.start = 2.0"), "AttributeError: attribute 'start' of 'sonabelle.Note' objects is not writable");

    // Freeing the note's dictionary reaches the interpreter through the hook.
    EXPECT_EQ(Run("import weakref\nclass Tag: pass\nkept = Tag()\nn.tag = kept\nsonabelle.probe = weakref.ref(kept)"), "");
    // The weak reference sits on the module because it has to outlive the Run that made it. Once
    // the note's dictionary lets go, nothing should hold the Tag; the collection in the next
    // script also clears cycles left by the finished Run, and the probe then answers None.
    Notes(second_).notes[1].scriptObject.Reset();
    EXPECT_EQ(RunPython("import gc\ngc.collect()\nresult = sonabelle.probe() is None\ndel sonabelle.probe"), "True");
}

TEST_F(NoteTest, AttributesReadTheNote) {
    // Times are stored in single precision, so 0.9 widens to 0.8999999761581421. The note runs
    // from 0.5 to 0.9 in eight slices, which makes a slice 0.05 seconds long, the figure behind
    // the slice numbers in the later tests.
    EXPECT_EQ(Run("result = (n.start, n.end, round(n.duration, 4), n.percussion, n.number_of_slices,"
                  " n.number_of_harmonics)"),
              "(0.5, 0.8999999761581421, 0.4, False, 8, 3)");
    const NoteRecord& note = Notes(second_).notes[1];
    // Compared as text with the accessor's own result, so the script must return the full double
    // without rounding.
    EXPECT_EQ(Run("result = n.slice_duration"), Shown(NoteSecondsPerFrame(note, second_)));
    EXPECT_EQ(Run("result = n.scale"), Shown(NoteStretchRatio(note, second_)));
    EXPECT_EQ(Run("result = sonabelle.Note(rip, 3).percussion"), "True");
    // Progress exists only when it was given as the third argument on making the object; otherwise
    // reading it raises.
    EXPECT_EQ(Run("n.progress"), "RuntimeError: Progress of Note through a loop not available");
    EXPECT_EQ(Run("result = sonabelle.Note(rip, 1, 0.25).progress"), "0.25");
    // 0.125 and 0.5 are exact in single precision, so they print unchanged. The percussion note
    // answers 0.0 even though its record holds 0.5.
    Record(1).inharmonicity = 0.125f;
    Record(3).inharmonicity = 0.5f;
    EXPECT_EQ(Run("result = (n.inharmonicity, sonabelle.Note(rip, 3).inharmonicity)"), "(0.125, 0.0)");
    // An instrument number without a name reads as 'Unknown' and does not raise.
    Record(1).candidates[0].instrument = 600;
    EXPECT_EQ(Run("result = n.instrument"), "'Unknown'");
}

TEST_F(NoteTest, SlicePositionsAndTimesFollowTheNotesSliceLength) {
    // Positions count from 1 and times from the note's start, rounded to the nearest slice: 0.124
    // / 0.05 = 2.48 gives 2, so position 3, while 0.126 / 0.05 = 2.52 gives 3, so position 4.
    // Times before the start stop at position 1, and time_at(0) answers like time_at(1). NaN
    // cannot be rounded to a slice and is refused.
    const struct {
        const char* code;
        const char* answer;
    } cases[] = {
        {"n.slice_at(0.0)", "1"},   {"n.slice_at(-1.0)", "1"},  {"n.slice_at(0.124)", "3"},
        {"n.slice_at(0.126)", "4"}, {"n.time_at(0)", "0.0"},    {"n.time_at(1)", "0.0"},
        {"round(n.time_at(3), 4)", "0.1"},
        {"n.slice_at(float('nan'))", "ValueError: 'time' must be a finite number"},
    };
    for (const auto& test : cases) EXPECT_EQ(Run(std::string("result = ") + test.code), test.answer) << test.code;

    // A note whose start does not precede its end, though it has slices:
    // the track's frame length stands in instead of a division by zero.
    NoteRecord& note = Notes(second_).notes[1];
    // Zero duration over eight slices would give a slice length of zero.
    note.end = note.start;
    const double frame = trackStore().records[second_].secondsPerFrame;
    // Two track frames after the start is position 2 + 1 = 3. The six decimals of to_string are
    // enough because the result is rounded to the nearest slice.
    EXPECT_EQ(Run("result = n.slice_at(" + std::to_string(frame * 2) + ")"), "3");
    // With the fallback length zero as well there is nothing left to divide by, and the answer is
    // the first slice.
    trackStore().records[second_].secondsPerFrame = 0.0;
    EXPECT_EQ(Run("result = n.slice_at(1.0)"), "1");
}

TEST_F(NoteTest, SliceObjectsAreMadeThroughTheirRow) {
    EXPECT_EQ(Run("result = (n.slice(1).position, type(n.slice(8)).__name__)"), "(1, 'Slice')") << "the Slice type";
    {
        ScriptLock lock;
        slices_ = std::make_unique<StandInKind>(ScriptKind::Slice);
    }
    // Unlike slice_at, which moves early times to the first slice, slice() refuses a position
    // below 1.
    EXPECT_EQ(Run("n.slice(0)"), "ValueError: 'position' must be at least 1");
    EXPECT_EQ(Run("result = type(n.slice(position=1)).__name__"), "'Slice'");
    ASSERT_FALSE(slices_->calls.empty());
    // Scripts count slices from 1 and the row from 0, so position 1 has to arrive as index 0.
    EXPECT_NE(slices_->calls.back().find(", 0)"), std::string::npos) << slices_->calls.back();
}

TEST_F(NoteTest, LevelPanAndFormantAdjustmentsChangeEveryValueTheNoteHas) {
    // Copied before the change, because the expected value is worked out from it.
    const uint16_t amplitude = Record(1).harmonics[1]->amplitudes[3];
    EXPECT_EQ(Run("result = n.adjust_volume(by=20.0) == n"), "True");
    // 20 decibels is a factor of 10. The product is formed in 32 bits, as it may exceed what a
    // 16-bit amplitude can hold, and is then limited to 32767.
    EXPECT_EQ(Record(1).harmonics[1]->amplitudes[3], std::min<uint32_t>(amplitude * 10u, 32767u));
    EXPECT_EQ(Run("n.adjust_volume(200)"), "");
    EXPECT_EQ(Record(1).harmonics[0]->amplitudes[0], 32767) << "amplitudes stop at full level";

    // Adding 90 degrees stops at 32767, the limit on the right, which stands for 45 degrees.
    // Taking 45 off again lands on 0, so the second step counts from the stored limit and not from
    // the 90 that was asked for.
    EXPECT_EQ(Run("n.adjust_panning(90)"), "");
    for (int16_t pan : Record(1).pan) EXPECT_EQ(pan, 32767);
    EXPECT_EQ(Run("n.adjust_panning(-45)"), "");
    for (int16_t pan : Record(1).pan) EXPECT_EQ(pan, 0);

    // One formant value per slice. Twelve semitones double it: 200 becomes 400, while 2000 would
    // become 4000 and stops at the upper limit of 2217.
    Record(1).referenceFundamental.assign(8, 200.0f);
    Record(1).referenceFundamental[7] = 2000.0f;
    EXPECT_EQ(Run("n.adjust_formant_pitch(12)"), "");
    EXPECT_FLOAT_EQ(Record(1).referenceFundamental[0], 400.0f);
    EXPECT_FLOAT_EQ(Record(1).referenceFundamental[7], 2217.0f);
    EXPECT_EQ(Run("n.adjust_formant_pitch(by=float('inf'))"), "ValueError: 'by' must be a finite number");

    // A percussion record keeps one formant value for all its frames.
    ASSERT_EQ(Record(3).referenceFundamental.size(), 1u);
    // Below the lower limit of 33. An adjustment by 0 still passes through the clamp and raises
    // it.
    Record(3).referenceFundamental[0] = 20.0f;
    EXPECT_EQ(Run("sonabelle.Note(rip, 3).adjust_formant_pitch(0)"), "");
    EXPECT_FLOAT_EQ(Record(3).referenceFundamental[0], 33.0f) << "the clamp holds even for no change";
}

TEST_F(NoteTest, CommandsEditTheNoteAndTheInternalReadersResolveFirst) {
    // Taken before reversing: the value of the last of eight slices must end up in the first.
    const float last = Record(1).fundamental[7];
    EXPECT_EQ(Run("n.reverse()"), "");
    EXPECT_FLOAT_EQ(Record(1).fundamental[0], last);

    // Both commands act on one flag bit of the note, so the tests mask it out and leave the other
    // flags unchecked.
    EXPECT_EQ(Run("n.auto_phase_off()"), "");
    EXPECT_NE(Notes(second_).notes[1].flags & kNoteAutoPhaseOff, 0);
    EXPECT_EQ(Run("n.auto_phase_on()"), "");
    EXPECT_EQ(Notes(second_).notes[1].flags & kNoteAutoPhaseOff, 0);

    EXPECT_EQ(Run("n.edits_pause()"), "RuntimeError: Note is not set up for multiple edits");
    // The edit scope belongs to note 1 alone. While it is paused, note 0 cannot end it and gets
    // the same error as a note that never started one.
    EXPECT_EQ(Run("n.edits_start().edits_pause()\nresult = sonabelle.Note(rip, 0).edits_end()"),
              "RuntimeError: Note is not set up for multiple edits");
    // The scope outlives the script objects: started and paused in an earlier Run, it is ended
    // here through a new object for the same note.
    EXPECT_EQ(Run("n.edits_end()"), "");
    EXPECT_EQ(noteEditScope().active, 0);

    EXPECT_EQ(Run("result = (n._internal_pitch()[1], n._internal_formant_pitch()[1], n._internal_panning()[1],"
                  " 0 < n._internal_volume() < 1)"),
              "(False, True, 1.0, True)");
    const int32_t count = Notes(second_).count;
    // m is made for index 2 before note 1 goes. Its index must follow the removal down to 1, so it
    // still reads its own start of 1.0, while bool(n) turns False.
    EXPECT_EQ(Run("m = sonabelle.Note(rip, 2)\nn.delete()\nresult = (m.start, bool(n))"), "(1.0, False)");
    // One note fewer from here on, so note 1 in the next script is the former note 2.
    EXPECT_EQ(Notes(second_).count, count - 1);
    // Readers taken before the delete still find the note gone.
    EXPECT_EQ(Run("readers = [n._internal_pitch, n._internal_formant_pitch, n._internal_volume, n._internal_panning]\n"
                  "n.delete()\nresult = []\n"
                  "for read in readers:\n"
                  "    try:\n        read()\n    except RuntimeError as error:\n        result.append(str(error))\n"
                  "result = len(result), result[3]"),
              "(4, 'Note not found - has it been deleted?')");
}

TEST_F(NoteTest, CopiesAndMovesWithinAndBetweenRips) {
    // Prefixed to the scripts that need the first Rip, since a variable set in one Run is unknown
    // to the next.
    const std::string song = "song = sonabelle.Rip(" + std::to_string(ripList().entries[0].key) + ", -1)\n";
    const int32_t ownCount = Notes(second_).count;
    const int32_t songCount = Notes(song_).count;
    // Without arguments the copy goes into the same Rip at the same start time. It is a different
    // note, so it does not compare equal even though the two start together.
    EXPECT_EQ(Run("c = n.copy_to()\nresult = (c == n, c.start == n.start)"), "(False, True)");
    EXPECT_EQ(Notes(second_).count, ownCount + 1);
    EXPECT_EQ(Run(song + "result = n.copy_to(3.0, rip=song).start"), "3.0");
    EXPECT_EQ(Notes(song_).count, songCount + 1);

    // The copy's limit is the target's, whatever the source holds.
    NoteArray& target = Notes(song_);
    const int32_t held = target.count;
    // Only the count is raised; the list does not hold that many notes. It has to be put back
    // before anything else uses the list, so the answer is stored first and compared afterwards.
    target.count = 100000;
    const std::string full = Run(song + "n.copy_to(rip=song)");
    target.count = held;
    EXPECT_EQ(full, "ValueError: It is not possible to have more than 100000 notes in a Rip");
    // The limit applies to the end of the copy: 359999.9 plus the note's 0.4 seconds is past
    // 360000.
    EXPECT_EQ(Run("n.copy_to(359999.9)"), "RuntimeError: The Rip duration cannot be longer than 360000 seconds");

    EXPECT_EQ(Run("result = n.move_to(1.25).start"), "1.25");
    // Into another Rip the object follows its note, attributes included.
    EXPECT_EQ(Run(song + "n.tag = 'kept'\nn.move_to(4.0, song)\nresult = (n.start, n.tag, "
                         "any(n == sonabelle.Note(song, i) for i in range(40) if sonabelle.Note(song, i)))"),
              "(4.0, 'kept', True)");
    // One copy and one move arrived; the refused copy added nothing.
    EXPECT_EQ(Notes(song_).count, songCount + 2);
    // Back to the starting count: the copy made inside this Rip added one note and the move took
    // one away.
    EXPECT_EQ(Notes(second_).count, ownCount);
}

TEST_F(NoteTest, StretchSetsNewTimesOverTheSameSlices) {
    // The limit is checked on the resulting end: a duration of 359999.8 is below 360000 by itself,
    // but with the start at 0.5 the note would end at 360000.3.
    const struct {
        const char* code;
        const char* answer;
    } refusals[] = {
        {"n.stretch()", "TypeError: Either 'start', 'end' or 'duration' must be supplied"},
        {"n.stretch(end=2, duration=1)", "TypeError: Only one of 'end' or 'duration' may be supplied"},
        {"n.stretch(end=4e5)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"n.stretch(duration=359999.8)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
    };
    for (const auto& test : refusals) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_FLOAT_EQ(Notes(second_).notes[1].end, 0.9f) << "a refusal changes nothing";

    // Stretching adds no slices. The same eight cover 0.8 seconds, so each lasts 0.1 instead of
    // 0.05.
    EXPECT_EQ(Run("n.stretch(duration=0.8)\nresult = (n.number_of_slices, round(n.duration, 4), round(n.slice_duration, 4))"),
              "(8, 0.8, 0.1)");
    // A negative start is moved to 0 and not refused.
    EXPECT_EQ(Run("result = n.stretch(start=-5).start"), "0.0");
}

TEST_F(NoteTest, InsertSlicesGrowsTheNoteWithinItsLimit) {
    {
        ScriptLock lock;
        ranges_ = std::make_unique<StandInKind>(ScriptKind::SliceRange);
    }
    // The 30 seconds apply to the note as it would become: 0.4 + 29.7 = 30.1 is too long. An
    // insertion point beyond the end counts too, since 29.95 + 0.1 = 30.05.
    const struct {
        const char* code;
        const char* answer;
    } refusals[] = {
        {"n.insert_slices(0)", "ValueError: 'duration' must be greater than zero"},
        {"n.insert_slices(0.1, at=-1)", "ValueError: 'at' must not be less than zero"},
        {"n.insert_slices(float('nan'))", "ValueError: 'duration' must be a finite number"},
        {"n.insert_slices(29.7)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        // An insertion point far past the end would fill the gap with frames.
        {"n.insert_slices(0.1, at=1e6)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"n.insert_slices(0.1, at=29.95)", "RuntimeError: Notes cannot be longer than 30 seconds"},
    };
    for (const auto& test : refusals) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_EQ(HarmonicFrameCount(Record(1)), 8) << "a refusal changes nothing";

    // At 0.05 seconds a slice, 0.1 seconds makes two new slices, and the point 0.1 is slice index
    // 2. The note grows from 8 to 10 frames and the returned range covers indexes 2 and 3, both
    // ends included.
    EXPECT_EQ(Run("result = type(n.insert_slices(0.1, at=0.1)).__name__"), "'SliceRange'");
    EXPECT_EQ(HarmonicFrameCount(Record(1)), 10);
    ASSERT_FALSE(ranges_->calls.empty());
    EXPECT_NE(ranges_->calls.back().find(", 2, 3)"), std::string::npos) << ranges_->calls.back();
}

TEST_F(NoteTest, AdjustPitchMovesTheNoteAndOnRequestItsFormants) {
    // This value counts as `by` not having been given, hence the error about a missing argument.
    EXPECT_EQ(Run("n.adjust_pitch(2147483647.0)"), "TypeError: 'by' must be supplied");
    EXPECT_EQ(Run("n.adjust_pitch(float('nan'))"), "ValueError: 'by' must be a finite number");
    // The row's cached pitch as the analysis leaves it: what drags start from.
    NoteRecord& slot = Notes(second_).notes[1];
    slot.frequency = NotePitch(slot, -1, -1);
    // The usual semitone scale: 440 Hz is 69, and doubling the frequency adds 12, so 880 Hz would
    // be 81.
    slot.pitch = 69.0f + 12.0f * std::log2(slot.frequency / 440.0f);
    const float pitch = slot.pitch;
    const float formant = Record(1).referenceFundamental[0];
    EXPECT_EQ(Run("n.adjust_pitch(2)"), "");
    EXPECT_NEAR(Notes(second_).notes[1].pitch, pitch + 2.0f, 0.05f);
    EXPECT_FLOAT_EQ(Record(1).referenceFundamental[0], formant) << "formants stay unless asked";
    // The formant is checked against the shift the pitch really made, not against the -2 asked
    // for, because the resulting pitch is only known within a tolerance. A shift of exactly -2
    // would scale it by about 0.891.
    const float moved = Notes(second_).notes[1].pitch;
    EXPECT_EQ(Run("n.adjust_pitch(-2, update_formants=True)"), "");
    const float shift = Notes(second_).notes[1].pitch - moved;
    EXPECT_NEAR(Record(1).referenceFundamental[0], formant * std::pow(2.0f, shift / 12.0f), 0.01f);

    // The call is accepted and raises nothing, even with formants requested; the pitch just stays
    // as it was.
    const float drum = Notes(second_).notes[3].pitch;
    EXPECT_EQ(Run("sonabelle.Note(rip, 3).adjust_pitch(5, True)"), "");
    EXPECT_EQ(Notes(second_).notes[3].pitch, drum) << "percussion notes keep their pitch";
}

TEST_F(NoteTest, ValueObjectsAreLiveViewsThatWriteBackToTheirOwnNote) {
    // Notes 0 and 1 both need their cached frequency and pitch filled in, because the scripts
    // below read and change the pitch of both.
    for (int32_t n : {0, 1}) {
        NoteRecord& slot = Notes(second_).notes[n];
        slot.frequency = NotePitch(slot, -1, -1);
        slot.pitch = 69.0f + 12.0f * std::log2(slot.frequency / 440.0f);
    }
    // Reading the attribute twice gives the same object, not an equal copy. Both pitch attributes
    // share one type, and the value must agree with the internal reader.
    EXPECT_EQ(Run("p = n.pitch\nresult = (p is n.pitch, type(p).__name__, p.midi_number == n._internal_pitch()[0],"
                  " type(n.formant_pitch).__name__, type(n.volume).__name__, n.panning.distance)"),
              "(True, 'Pitch', True, 'Pitch', 'Volume', 1.0)");
    // Assigning through a value object changes the note it views.
    EXPECT_EQ(Run("n.volume.amplitude = 0.5\nn.panning.angle = 10\nn.pitch.midi_number = 60\n"
                  "n.formant_pitch.frequency = 300\n"
                  "result = (round(n.volume.amplitude, 2), round(n.panning.angle), round(n.pitch.midi_number),"
                  " round(n.formant_pitch.frequency))"),
              "(0.5, 10, 60, 300)");
    // A value object handed to another note answers for that note alone:
    // n takes note 0's pitch (57), then note 0 alone moves to 62.
    EXPECT_EQ(Run("a = sonabelle.Note(rip, 0)\nn.pitch = a.pitch\na.pitch.midi_number = 62\n"
                  "result = (a.pitch is n.pitch, a.pitch._owner == a, n.pitch._owner == n, round(a.pitch.midi_number),"
                  " round(n.pitch.midi_number))"),
              "(False, True, True, 62, 57)");
    // A value object made on its own has no note behind it. Assigning it changes n alone; note 0
    // keeps the 62 it was given by the previous script.
    EXPECT_EQ(Run("a = sonabelle.Note(rip, 0)\nn.pitch = sonabelle.midi_number(58)\n"
                  "result = (round(a.pitch.midi_number), round(n.pitch.midi_number))"),
              "(62, 58)");
    // A value object may outlive its note. Asking for its owner then gives None and does not
    // raise.
    EXPECT_EQ(Run("v = n.volume\nn.delete()\nresult = v._owner"), "None");
}

TEST_F(NoteTest, SettersRefuseBadValuesAndChangeNothing) {
    // A value object of the wrong kind is refused by name, for example an amplitude assigned to
    // formant_pitch. NaN compares false with both limits, so the inharmonicity check has to accept
    // only what lies inside 0 to 1; testing for values outside would let NaN through.
    const struct {
        const char* code;
        const char* answer;
    } refusals[] = {
        {"n.pitch = 3", "TypeError: A Note's pitch must be set to a pitch object"},
        {"n.formant_pitch = sonabelle.amplitude(1)", "TypeError: A Note's formant_pitch must be set to a pitch object"},
        {"n.volume = sonabelle.midi_number(60)", "TypeError: A Note's volume must be set to a volume object"},
        {"n.panning = 0", "TypeError: A Note's panning must be set to a panning object"},
        {"n.panning = sonabelle.Panning(50)",
         "TypeError: Panning angle must currently be between -45 (left) and 45 degrees (right)"},
        {"n.panning = sonabelle.Panning(10, 2)", "TypeError: Panning distance must currently be set to 1"},
        {"n.pitch = sonabelle.midi_number(float('nan'))", "ValueError: 'midi_number' must be a finite number"},
        {"n.volume = sonabelle.amplitude(float('inf'))", "ValueError: 'amplitude' must be a finite number"},
        {"del n.pitch", "AttributeError: A Note's pitch cannot be deleted"},
        {"del n.inharmonicity", "AttributeError: A Note's inharmonicity cannot be deleted"},
        {"n.inharmonicity = 1.5", "TypeError: A Note's inharmonicity must be between 0 and 1"},
        {"n.inharmonicity = float('nan')", "TypeError: A Note's inharmonicity must be between 0 and 1"},
        {"n.inharmonicity = '0.5'", "TypeError: A Note's inharmonicity must be a number"},
        {"n.instrument = ''", "RuntimeError: Instrument name cannot be empty"},
        {"n.instrument = 5", "TypeError: A Note's instrument must be a string"},
    };
    // Copies and not pointers, so that the comparison after the refusals is with the values from
    // before them.
    const std::vector<float> frequencies(Record(1).harmonics[1]->frequencies,
                                         Record(1).harmonics[1]->frequencies + 16);
    const std::vector<int16_t> pan = Record(1).pan;
    for (const auto& test : refusals) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_EQ(std::vector<float>(Record(1).harmonics[1]->frequencies, Record(1).harmonics[1]->frequencies + 16),
              frequencies);
    EXPECT_EQ(Record(1).pan, pan);

    const float drum = Notes(second_).notes[3].pitch;
    // Neither assignment raises on a percussion note. Inharmonicity still reads 0.0 and the pitch
    // stays the same.
    EXPECT_EQ(Run("d = sonabelle.Note(rip, 3)\nd.pitch = sonabelle.midi_number(70)\nd.inharmonicity = 0.5\n"
                  "result = d.inharmonicity"),
              "0.0");
    EXPECT_EQ(Notes(second_).notes[3].pitch, drum) << "percussion notes ignore pitch and inharmonicity";
}

TEST_F(NoteTest, LevelInharmonicityAndInstrumentSettersWorkOnTheRecord) {
    // A silent note gets the level spread over its six layers.
    HarmonicRecord& record = Record(1);
    // Clears the layers of each harmonic in one go: amplitudes lie together, with the layer count
    // times the frame count giving their number.
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
        std::fill_n(record.harmonics[h]->amplitudes, record.layerCounts[h] * HarmonicFrameCount(record), uint16_t{0});
    }
    EXPECT_EQ(Run("n.volume = sonabelle.amplitude(0.5)"), "");
    // A silent note has no level to scale by a ratio. Half of 32767 shared by six layers is
    // 2730.58, stored as 2730.
    EXPECT_EQ(record.harmonics[2]->amplitudes[5], 2730);

    // A stored inharmonicity outside 0..1 counts as none.
    const float partial = record.harmonics[1]->frequencies[0];
    // If the stored 5.0 were believed, setting 0 would undo a stretch that was never applied and
    // move the partials.
    record.inharmonicity = 5.0f;
    EXPECT_EQ(Run("n.inharmonicity = 0"), "");
    EXPECT_FLOAT_EQ(record.harmonics[1]->frequencies[0], partial);
    // 0.01 is stored in single precision, which shows as 0.009999999776482582 when widened.
    EXPECT_EQ(Run("n.inharmonicity = 0.01\nresult = n.inharmonicity"), "0.009999999776482582");
    // The second harmonic is raised by 1 + 0.01 * 3 = 1.03, measured from its frequency without
    // inharmonicity.
    EXPECT_FLOAT_EQ(record.harmonics[1]->frequencies[0], partial * 1.03f);
    EXPECT_FLOAT_EQ(record.fundamental[0], Record(1).fundamental[0]);

    EXPECT_EQ(Run("n.instrument = 'Flute'\nresult = n.instrument"), "'Flute'");
    // A name cut where a surrogate pair straddles the limit loses the pair.
    EXPECT_EQ(Run("n.instrument = 'a' * 126 + '\\U0001F3B5' + 'b' * 73\nresult = n.instrument == 'a' * 126"), "True");
}

TEST_F(NoteTest, SliceRangesCoverTimesAndHarmonicsOfTheNote) {
    {
        ScriptLock lock;
        ranges_ = std::make_unique<StandInKind>(ScriptKind::SliceRange);
    }
    const auto last = [this] { return ranges_->calls.empty() ? std::string("none") : ranges_->calls.back(); };
    // Keeps what follows the first ", ", dropping the owner and leaving the two indexes. If no
    // call was recorded, "none" has no comma: npos + 2 wraps round to 1 and the result "one"
    // matches no expected range, so the check fails instead of throwing.
    const auto bounds = [&] {
        const std::string call = last();
        return call.substr(call.find(", ") + 2);
    };
    // Slices of 0.05 s: times round to the nearest slice boundary.
    const struct {
        const char* code;
        // First and last slice index, counted from 0 with both included. "-1, -2" is the empty
        // range.
        const char* range;
    } cases[] = {
        {"n.slice_range()", "0, 7)"},
        {"n.slice_range(0.1, 0.2)", "2, 3)"},
        {"n.slice_range(end=0.02)", "-1, -2)"},
        {"n.slice_range(-1.0, 0.1)", "0, 1)"},
        {"n.slice_range(2.0, 1.0)", "-1, -2)"},
        {"n.slice_range(0.3, 0.6)", "6, 11)"},
    };
    // From 0.1 to 0.2 are boundaries 2 and 4, so slices 2 to 3. An end of 0.02 rounds to boundary
    // 0 and leaves nothing. A start before the note becomes 0, but an end past it is kept: 0.6 is
    // boundary 12, so the last index is 11 although the note ends at 7.
    for (const auto& test : cases) {
        EXPECT_EQ(Run(test.code), "") << test.code;
        EXPECT_EQ(bounds(), test.range) << test.code;
    }

    // Multiples run from 1 to 48. A number too large for a C integer gets the same message as 49
    // and no overflow error, and a float is refused even when it is whole.
    EXPECT_EQ(Run("n.slice_range(harmonics=[0])"), "ValueError: harmonic multiple must be at least 1");
    EXPECT_EQ(Run("n.slice_range(harmonics=[2, 49])"), "ValueError: harmonic multiple must not be greater than 48");
    EXPECT_EQ(Run("n.slice_range(harmonics=[2**80])"), "ValueError: harmonic multiple must not be greater than 48");
    EXPECT_EQ(Run("n.slice_range(harmonics=5)"), "TypeError: 'harmonics' must be a sequence containing int values");
    EXPECT_EQ(Run("n.slice_range(harmonics=[1.0])"), "TypeError: 'harmonics' must be a sequence containing int values");
    EXPECT_EQ(Run("n.slice_range(start=float('inf'))"), "ValueError: 'start' must be a finite number");
    // Harmonics given before a refused item stay with the note.
    EXPECT_EQ(Run("n.slice_range(harmonics=[5, 0])"), "ValueError: harmonic multiple must be at least 1");
    // The note had three harmonics. Asking for multiple 5 added the fourth and fifth before the 0
    // behind it was refused.
    EXPECT_EQ(Record(1).harmonicCount, 5);

    PyObject* range = nullptr;
    {
        ScriptLock lock;
        range = Made("import sonabelle\nmade = sonabelle.Note(sonabelle.Rip(" + std::to_string(ripList().entries[1].key) +
                     ", -1), 1).slice_range(harmonics=(1, 3, 7))\n");
    }
    ASSERT_NE(range, nullptr);
    // The mask has one byte per multiple, at multiple - 1: multiples 1, 3 and 7 set bytes 0, 2 and
    // 6. Three set bytes in all, and three among those places, leave none anywhere else.
    const uint8_t* mask = ScriptTypeRow(ScriptKind::SliceRange).harmonicMask(range);
    EXPECT_EQ(std::count(mask, mask + 48, 1), 3);
    EXPECT_EQ(mask[0] + mask[2] + mask[6], 3);
    // Multiple 7 was missing and has been created, together with the sixth below it.
    EXPECT_EQ(Record(1).harmonicCount, 7);
    {
        ScriptLock lock;
        Py_DECREF(range);
    }

    // The whole-note range is kept while it resolves.
    EXPECT_EQ(Run("result = n.slices is n.slices"), "True");
    // The further argument sets the whole-note range apart from a plain slice_range(), which
    // passes the same 0 and 7 without it.
    EXPECT_EQ(bounds(), "0, 7, True)");
    // The kept range now fails its check, yet reading the attribute must still give a SliceRange
    // and not an error.
    ranges_->checkPasses = false;
    EXPECT_EQ(Run("result = type(n.slices).__name__"), "'SliceRange'");
}

TEST_F(NoteTest, EveryMemberButTheInternalReadersCarriesItsFieldList) {
    // Lists the members that break the rule: internal readers must have no doc string, and the
    // others must have one whose last line starts with ":rtype: ". An empty list means that none
    // do. The 40 counts the names without leading double underscores, so it changes when a member
    // is added or removed.
    EXPECT_EQ(RunPython("members = {name: getattr(sonabelle.Note, name).__doc__ for name in vars(sonabelle.Note)"
                        " if not name.startswith('__')}\n"
                        "result = (len(members), sorted(name for name, doc in members.items()"
                        " if (doc is None) != name.startswith('_internal_')"
                        " or (doc is not None and not doc.split('\\n')[-1].startswith(':rtype: '))),"
                        " members['insert_slices'])"),
              "(40, [], ':param float duration:\\n:param at:\\n:type: float or None\\n:rtype: sonabelle.SliceRange')");
}

TEST_F(NoteTest, SharedRoutinesScalePitchesAndGrowHarmonics) {
    EXPECT_FLOAT_EQ(ScaleBySemitones(440.0f, 12.0f), 880.0f);
    EXPECT_FLOAT_EQ(ScaleBySemitones(440.0f, -24.0f), 110.0f);

    NoteRecord& slot = Notes(second_).notes[1];
    // Without an edit scope the live record serves as its own reference, so both pointers are the
    // same.
    NoteHarmonicPair pair = NoteHarmonicRecords(slot);
    EXPECT_EQ(pair.live, slot.analysis.get());
    EXPECT_EQ(pair.reference, pair.live);
    ASSERT_TRUE(StartNoteEdits(1, second_));
    pair = NoteHarmonicRecords(slot);
    EXPECT_NE(pair.reference, pair.live) << "an active scope's copy is what reads use";
    // The scope is closed before the harmonics are grown, so the growth below works on a note
    // without a second record.
    ASSERT_TRUE(EndNoteEdits(1, second_));

    const uint32_t key = ripList().entries[1].key;
    const int32_t id = static_cast<int32_t>(script_->id);
    // EnsureHarmonicExists is called from C++ here, outside a running script, so the test opens
    // the document access itself. It is opened before the interpreter lock is taken and closed
    // after that lock is released.
    const DocumentAccessHold hold = BeginDocumentAccess(id, nullptr, true);
    {
        ScriptLock lock;
        PyObject* note = Made("import sonabelle\nmade = sonabelle.Note(sonabelle.Rip(" + std::to_string(key) + ", -1), 1)\n");
        ASSERT_NE(note, nullptr);
        // Harmonics are indexed from 0 here, unlike the multiples scripts use: index 2 is the
        // third and exists already. A return of 0 means success.
        EXPECT_EQ(EnsureHarmonicExists(2, note, true), 0);
        EXPECT_EQ(Record(1).harmonicCount, 3) << "a harmonic that exists is left alone";
        EXPECT_EQ(EnsureHarmonicExists(5, note, true), 0);
        // Index 5 needs six harmonics, so those at 3 and 4 are filled in as well.
        EXPECT_EQ(Record(1).harmonicCount, 6);
        EXPECT_EQ(Record(1).layerCounts[5], 1);
        EXPECT_EQ(Record(1).layerCounts[0], 2) << "the harmonics it had keep their layers";
        EXPECT_EQ(HarmonicFrameCount(Record(1)), 8);
        Py_DECREF(note);
    }
    EndDocumentAccess(id, hold, true, false);
}

}  // namespace
