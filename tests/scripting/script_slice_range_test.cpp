// The script type sonabelle.SliceRange: making and finding its frames
// again, its frame edits end to end with their undo, what it hands the mix
// and the timbre removal, its value edits, and the notifications that keep
// a note's slice objects on the same frames.

#include "script_slice_fixture.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/undo_restore.h"
#include "document/undo_store.h"
#include "editing/note_edit_scope.h"
#include "editing/slice_mixing.h"
#include "editing/timbre_removal.h"
#include "notes/note_split.h"
#include "notes/scripting_hooks.h"
#include "platform/locks.h"
#include "scripting/script_slice_notifications.h"
#include "scripting/script_slice_range.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

using SliceRangeTest = SliceScriptTest;

// One table drives the whole test: each script runs through Run, and the string compared is either
// the printed `result`, an empty string, or the exception's type and message. The constructor
// takes zero-based frames in either order, while `first` and `last` read one-based: frames 4 and 2
// become 2 to 4 and read as 3 and 5. An empty range is held as -1 and -2, so it reads as 0 and -1
// with a length of 0.
TEST_F(SliceRangeTest, MakingResolvingAndReadingRaiseTheirErrors) {
    const struct {
        const char* code;
        std::string answer;
    } cases[] = {
        {"r = sonabelle.SliceRange(n, 4, 2)\nresult = (r.first, r.last, len(r), r.start == n.start + 2 * "
         "n.slice_duration, r.end == n.start + 5 * n.slice_duration)",
         "(3, 5, 3, True, True)"},
        {"r = sonabelle.SliceRange(n, -1, -2)\nresult = (r.start, r.end, r.duration, len(r), r.first, r.last)",
         "(0.0, -1.0, -1.0, 0, 0, -1)"},
        {"sonabelle.SliceRange(n, -1, 3)", "RuntimeError: slice_range could not be created"},
        {"sonabelle.SliceRange(rip, 0, 1)", "TypeError: SliceRange() argument 1 must be sonabelle.Note, not sonabelle.Rip"},
        {"r = sonabelle.SliceRange(n, 0, 1)\nr.__init__(n, 0, 1)",
         "TypeError: Calling __init__() manually on a SliceRange is not supported"},
        {"sonabelle.SliceRange(n, 0, 1).first = 'a'", "TypeError: A slice_range's first attribute must be set to an integer number"},
        {"s = n.slices\nresult = (s.first, s.last, s is n.slices, type(s).__name__)", "(1, 8, True, 'SliceRange')"},
        {"n.slices.first = 2", "AttributeError: The 'first' attribute of Note.slices cannot be changed"},
        {"r = sonabelle.SliceRange(n, 2, 4)\nr.last = 12\nresult = (n.number_of_slices, r.first, r.last)", "(12, 3, 12)"},
        {"r = sonabelle.SliceRange(n, 2, 4)\ntry:\n  r.last = 10**6\nexcept RuntimeError as e:\n  error = str(e)\n"
         "result = (error, r.first, r.last, n.number_of_slices)",
         "(\"SliceRange 'end' time must not be greater than 30 seconds\", 3, 5, 8)"},
        {"sonabelle.SliceRange(n, 0, 10**6)", "RuntimeError: SliceRange 'end' time must not be greater than 30 seconds"},
        {"del n.slices.pitch", "AttributeError: A SliceRange's pitch cannot be deleted"},
        {"n.slices.volume = 3", "TypeError: A SliceRange's volume must be set to a volume object"},
        {"n.slices.panning = sonabelle.Panning(50.0, 1.0)",
         "TypeError: Panning angle must currently be between -45 (left) and 45 degrees (right)"},
        {"r = n.slices\nr.exclude_harmonics([1, 2, 3])\nr.include_harmonics([1, 49])",
         "ValueError: 'multiple' must not be greater than 48"},
        {"r = n.slices\nr.exclude_harmonics([1, 2])\ntry:\n  r.include_harmonics([1, 49])\nexcept ValueError:\n  pass\n"
         "r.harmonic(2)",
         "ValueError: Harmonic multiple is not part of SliceRange"},
        {"r = n.slices\nr.exclude_harmonics([1, 2])\ntry:\n  r.include_harmonics([1, 49])\nexcept ValueError:\n  pass\n"
         "result = r.harmonic(1).multiple",
         "1"},
        {"n.slices.harmonic(49)", "ValueError: Harmonic multiple must be between 1 and 48"},
        {"n.slices.include_harmonics(5)", "TypeError: 'multiples' must be a sequence containing int values"},
        {"n.slices.include_harmonics(['1'])", "TypeError: 'multiples' must be a sequence containing int values"},
        {"n.slices.exclude_harmonics([0])", "ValueError: 'multiple' must be at least 1"},
        {"n.slices.harmonics", "TypeError: cannot create 'sonabelle.HarmonicGroup' instances"},
        {"n.slices._adjust_midi_number('a')", "TypeError: pitch can only be adjusted by a number of semitones"},
        {"n.slices._adjust_db(None)", "TypeError: Volume can only be adjusted by a number of decibels"},
        {"n.slices._adjust_db(float('nan'))", "ValueError: 'decibels' must be a finite number"},
        {"n.slices._adjust_midi_number(float('inf'))", "ValueError: 'semitones' must be a finite number"},
        {"n.slices.adjust_volume(float('nan'))", "ValueError: 'by' must be a finite number"},
        {"n.slices.adjust_panning()", "TypeError: 'by' must be supplied"},
        {"result = n.slices.copy_to(n, 1e6)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"result = n.slices.move_to(m, 29.9)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"r = sonabelle.SliceRange(n, 2, 4)\nr.copy_to(n, r.start - n.start + n.slice_duration)",
         "ValueError: Cannot copy a SliceRange within itself"},
        {"r = sonabelle.SliceRange(n, -1, -2)\nresult = (r.delete(), r.move_to() is r, r.copy_to(m) is r, r.reverse() is r,"
         " r.mix_in() is r, r.remove_timbre(n.slices) is r)",
         "(None, True, True, True, True, True)"},
    };
    // Taken before the first case, because the cases share one document and none of them restores
    // it. A case that left a trace would disturb later ones: after `last = 12` has lengthened the
    // note to 12 slices, the next case expects to read 8 again.
    const Images before = Snapshot();
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    // The lengthening by `last` was left silent: the end of the access took
    // it back, and the refusals changed nothing.
    EXPECT_TRUE(Records(Snapshot()) == Records(before));
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. The rest of the message is left open and just the exception type is pinned down.
    EXPECT_EQ(Run("n.slices.mix_in(harmonic_group=None)").rfind("TypeError: ", 0), 0u) << "not a keyword of mix_in";
    // This comes after the records were compared, since it deletes note 1. The range object
    // outlives its note here: `r` still exists in the script, but reading `start` has to find the
    // note again and raises.
    EXPECT_EQ(Run("r = n.slice_range()\nn.delete()\nr.start"),
              "RuntimeError: SliceRange is from a missing Note - has it been deleted?");

    // From here the test calls the Python C API directly instead of going through Run, so it has
    // to hold the script lock itself until the end of the test.
    ScriptLock lock;
    EXPECT_FALSE(ResolveSliceRangeObject(nullptr, nullptr));
    // Drops whatever error the null object left behind, so that the error fetched below can come
    // from the Py_None call alone.
    PyErr_Clear();
    EXPECT_FALSE(ResolveSliceRangeObject(Py_None, nullptr));
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    // PyErr_Fetch clears the pending error and passes ownership of the three references to the
    // test, hence the releases below. They use the X form because the traceback may be null.
    // PyObject_Str copes with a value that is still a bare string as well as with an exception
    // object.
    PyErr_Fetch(&type, &value, &trace);
    PyObject* text = PyObject_Str(value);
    EXPECT_EQ(std::string(PyUnicode_AsUTF8(text)), WithSupportSuffix("SliceRange not found (2)"));
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
}

TEST_F(SliceRangeTest, IterationHandsEachSliceItsNotePositionRangeAndProgress) {
    {
        ScriptLock lock;
        slices_ = std::make_unique<StandInKind>(ScriptKind::Slice);
    }
    EXPECT_EQ(Run("result = (len(list(sonabelle.SliceRange(n, 2, 4))), list(sonabelle.SliceRange(n, -1, -2)))"),
              "(3, [])");
    ASSERT_EQ(slices_->calls.size(), 3u);
    const char* expected[] = {", 2, <sonabelle.SliceRange object at", ", 3, <sonabelle.SliceRange object at",
                              ", 4, <sonabelle.SliceRange object at"};
    // Progress is the slice's offset in the range divided by the range's length: for frames 2 to 4
    // that is 0/3, 1/3 and 2/3. It counts from the range's start, not the note's, and does not
    // reach 1.
    const char* progress[] = {", 0.0)", ", 0.3333333333333333)", ", 0.6666666666666666)"};
    for (size_t i = 0; i < 3; ++i) {
        const std::string& call = slices_->calls[i];
        // The recorded text contains object addresses that differ from run to run. The call is
        // therefore checked in three pieces around them: its start, the position with the range
        // after it, and its end.
        EXPECT_EQ(call.rfind("(<sonabelle.Note object at", 0), 0u) << call;
        EXPECT_NE(call.find(expected[i]), std::string::npos) << call;
        EXPECT_TRUE(call.ends_with(progress[i])) << call;
    }
}

// Four live ranges are kept in the script module while frames are inserted and removed from C++,
// without a script taking part. The fourth belongs to note 2 and shows that edits of note 1 leave
// other notes' ranges alone.
TEST_F(SliceRangeTest, FrameInsertionsAndRemovalsOfTheNoteMoveAndEmptyItsRanges) {
    EXPECT_EQ(Run("sonabelle.kept = [sonabelle.SliceRange(n, 2, 6), sonabelle.SliceRange(n, 3, 4), n.slices,"
                  " sonabelle.SliceRange(m, 2, 3)]"),
              "");
    // Subtracts 1 to turn the one-based `first` and `last` back into the zero-based frames used by
    // the calls here. An empty range then shows as (-1, -2).
    const std::string bounds = "result = [(r.first - 1, r.last - 1) for r in sonabelle.kept]";
    // Two frames go in at frame 3. Range 2 to 6 has that point inside it and grows to 2 to 8,
    // while range 3 to 4 starts right there and moves as a whole to 5 to 6. The range of the whole
    // note grows from 0 to 7 to 0 to 9.
    ASSERT_EQ(ExtendNoteByFrames(Notes(second_).notes[1], 3, 2, false, second_, SecondKey(), 1), 2);
    EXPECT_EQ(Run(bounds), "[(2, 8), (5, 6), (0, 9), (2, 3)]");
    // Removes frames 5 and 6. Range 2 to 8 loses two frames and ends at 6, the whole note's range
    // is back at 0 to 7, and the range at 5 to 6 has nothing left and becomes empty.
    ASSERT_EQ(TrimNoteByFrames(Notes(second_).notes[1], 5, 2, false, second_, SecondKey(), 1), 2);
    EXPECT_EQ(Run(bounds), "[(2, 6), (-1, -2), (0, 7), (2, 3)]");

    // Notifications for a Rip or note without live objects, and for none.
    notes::scriptingHooks().ShiftSliceObjects(ripList().entries[0].key, 0, 0, 3);
    notes::scriptingHooks().ShiftSliceObjects(SecondKey(), 0, 0, 3);
    notes::scriptingHooks().ShiftSliceObjects(static_cast<uint32_t>(kItemNotSet), 1, 0, 3);
    // A move from frame 2 to frame 2 goes nowhere, so the ranges of note 1 must stay as they are,
    // the empty one included.
    MoveSliceObjects(SecondKey(), 1, 2, 2, 3);
    EXPECT_EQ(Run(bounds), "[(2, 6), (-1, -2), (0, 7), (2, 3)]");

    // A block moved within the note takes a range inside it along.
    MoveSliceObjects(SecondKey(), 2, 2, 5, 2);
    EXPECT_EQ(Run(bounds), "[(2, 6), (-1, -2), (0, 7), (5, 6)]");
}

// When a note's slices are rebuilt, frame numbers held by older range objects no longer count. The
// kept objects must read as empty, and the note must hand out a new `slices` object that covers
// its eight frames. Two ways to get there are tried: storing an undo step and undoing an edit.
TEST_F(SliceRangeTest, RebuiltSlicesEmptyTheRangesOfTheNote) {
    const std::string keep = "sonabelle.kept = (n, sonabelle.SliceRange(n, 2, 4), n.slices)\n";
    const std::string read = "k = sonabelle.kept\nresult = (k[1].first, k[1].last, len(k[2]), k[0].slices is k[2], "
                             "len(k[0].slices))";
    // Checks the starting point with the same `read` script that is used after each rebuild: range
    // 2 to 4 reads as 3 and 5, and the note still hands out the very `slices` object that was
    // kept.
    EXPECT_EQ(Run(keep + read), "(3, 5, 8, True, 8)");
    NoteIdSet notes = InitNoteIdSet(second_);
    NoteIdSetAdd(notes, second_, 1);
    ASSERT_TRUE(StoreUndoStep(&notes, false, second_, false, true));
    EXPECT_EQ(Run(read), "(0, -1, 0, False, 8)");

    // An undo that restores the note's record through the relink.
    EXPECT_EQ(Run(keep + "k = sonabelle.kept\nk[1].adjust_volume(6)"), "");
    trackStore().current = second_;
    Undo(false);
    EXPECT_EQ(Run(read), "(0, -1, 0, False, 8)");
}

// Each block takes a snapshot, runs one edit, checks a few frames by hand and then lets
// ExpectUndoAndRedo compare the notes of both Rips. That helper finishes with an undo, so the next
// block starts from the same notes again.
TEST_F(SliceRangeTest, FrameEditsEndToEndAreUndoneAndRedone) {
    const HarmonicRecord& note1 = Record(1);
    // The pitches and amplitudes are copied out before the first edit, since the deletion below
    // removes frames from the record. The reverse check further down relies on these values too,
    // which works because the blocks in between were undone.
    const std::vector<float> pitches = note1.fundamental;
    const uint16_t frame5 = Amplitude(note1, 0, 0, 5);
    const uint16_t frame1 = Amplitude(note1, 0, 0, 1);
    const uint16_t frame4 = Amplitude(note1, 0, 0, 4);

    Images before = Snapshot();
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 2, 4).delete()"), "");
    // Deleting frames 2 to 4 leaves 8 - 3 = 5 frames, and the old frame 5 closes the gap as frame
    // 2, in the pitch as well as in the amplitudes.
    EXPECT_EQ(HarmonicFrameCount(Record(1)), 5);
    EXPECT_EQ(Record(1).fundamental[2], pitches[5]);
    EXPECT_EQ(Amplitude(Record(1), 0, 0, 2), frame5);
    ExpectUndoAndRedo(before, {second_}, "delete");

    before = Snapshot();
    const uint16_t first3 = Amplitude(Record(1), 0, 0, 3);
    const uint16_t second5 = Amplitude(Record(1), 1, 1, 5);
    // With a harmonic excluded, the frames cannot be taken out, as the excluded harmonic still
    // needs them. The deletion silences the remaining harmonics within the range instead, and the
    // note keeps its eight frames. Multiples count from 1 in scripts, so multiple 1 is index 0 in
    // the record.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 4)\nr.exclude_harmonics([1])\nr.delete()"), "");
    EXPECT_EQ(HarmonicFrameCount(Record(1)), 8);
    EXPECT_EQ(Amplitude(Record(1), 0, 0, 3), first3) << "harmonic 1 is not in the range";
    EXPECT_EQ(Amplitude(Record(1), 1, 1, 3), 0u) << "harmonic 2 silenced";
    EXPECT_EQ(Amplitude(Record(1), 1, 1, 5), second5) << "outside the range kept";
    ExpectUndoAndRedo(before, {second_}, "masked delete");

    before = Snapshot();
    // Reversing frames 1 to 4 swaps 1 with 4 and 2 with 3. The two amplitudes compared below are
    // the outer pair.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 1, 4)\nr.reverse()"), "");
    EXPECT_EQ(Amplitude(Record(1), 0, 0, 1), frame4);
    EXPECT_EQ(Amplitude(Record(1), 0, 0, 4), frame1);
    ExpectUndoAndRedo(before, {second_}, "reverse");

    before = Snapshot();
    // Copying a range to its own start is allowed, unlike copying it to a place inside itself. Two
    // frames are inserted at frame 2, so the copy holds frames 2 and 3, read as 3 and 4, and the
    // original range is pushed on to read 5 and 6.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 3)\nc = r.copy_to(n, r.start - n.start)\n"
                  "result = ((c.first, c.last), (r.first, r.last), n.number_of_slices)"),
              "((3, 4), (5, 6), 10)");
    EXPECT_EQ(Amplitude(Record(1), 0, 0, 2), Amplitude(Record(1), 0, 0, 4)) << "the copy holds the range's frames";
    ExpectUndoAndRedo(before, {second_}, "copy within the note");

    before = Snapshot();
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 0, 1)\nr.copy_to(sonabelle.Note(song, 0), 0.0)\n"
                  "result = sonabelle.Note(song, 0).number_of_slices"),
              std::to_string(HarmonicFrameCount(*Notes(song_).notes[0].analysis) + 2));
    // Just the first Rip's track is listed, because copying leaves the source Rip unchanged and
    // gives it no undo step to take back.
    ExpectUndoAndRedo(before, {song_}, "copy into another Rip");

    before = Snapshot();
    // Without arguments the range moves to the end of its own note. Frames 0 and 1 of eight end up
    // as 6 and 7, read as 7 and 8, and the number of slices stays the same.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 0, 1)\nr.move_to()\n"
                  "result = (r.first, r.last, n.number_of_slices)"),
              "(7, 8, 8)");
    EXPECT_EQ(Amplitude(Record(1), 0, 0, 7), Amplitude(*Notes(second_).notes[1].analysis, 0, 0, 7));
    EXPECT_GT(Amplitude(Record(1), 0, 0, 5), 0u) << "no silent frame before the moved block";
    ExpectUndoAndRedo(before, {second_}, "move to the note's end");

    before = Snapshot();
    // The range object follows its frames into the other note: it reads 1 and 2 there, note 1
    // drops from 8 to 6 slices and note 2 rises from 8 to 10. The volume above zero shows that
    // sound has arrived and not just silent frames.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 0, 1)\nr.move_to(m, 0.0)\n"
                  "result = (r.first, r.last, n.number_of_slices, m.number_of_slices, r._internal_volume() > 0)"),
              "(1, 2, 6, 10, True)");
    ExpectUndoAndRedo(before, {second_}, "move into another note");

    before = Snapshot();
    EXPECT_EQ(Run("sonabelle.kept = r = sonabelle.SliceRange(n, 0, 1)\nr.move_to(sonabelle.Note(song, 1), 0.0)\n"
                  "result = (r.first, r.last)"),
              "(1, 2)");
    // Both tracks are listed, since the move takes frames from one Rip and adds them to the other.
    // Each Rip needs its own undo to get back to the snapshot.
    ExpectUndoAndRedo(before, {song_, second_}, "move into another Rip");

    before = Snapshot();
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 0, 3).mix_in(sonabelle.SliceRange(m, 0, 3))"), "");
    ExpectUndoAndRedo(before, {second_}, "mix in");

    before = Snapshot();
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 0, 3).remove_timbre(sonabelle.SliceRange(m, 4, 7), volume=6.0,"
                  " remove_to=sonabelle.SliceRange(sonabelle.Note(song, 2), 0, 3))"),
              "");
    EXPECT_TRUE(IsRipListEntryModified(0)) << "the remove-to note's Rip";
    ExpectUndoAndRedo(before, {song_, second_}, "remove timbre");
}

// What the mix and the timbre removal were handed.
struct EditCall {
    // Track, note, first and end of each range in turn, with the stretch value between source and
    // removal for a mix. The ends are exclusive, so frames 2 to 4 are recorded as 2 and 5.
    std::vector<int32_t> numbers;
    std::vector<float> levels;
    std::vector<std::vector<uint8_t>> masks;
    uint8_t components = 0;
    // Plain pointers that take no reference. They serve for identity checks alone, and the script
    // has to keep the objects alive until those are done.
    void* effect = nullptr;
    void* context = nullptr;
    bool removeOther = false;
};
EditCall lastCall;
int32_t nextResult = 0;

// Copies the 48 bytes, one for each harmonic multiple, because the pointer need not stay valid
// after the call. A null mask becomes an empty vector, which keeps "no mask given" apart from a
// mask with all harmonics set.
std::vector<uint8_t> MaskBytes(const uint8_t* mask) {
    return mask != nullptr ? std::vector<uint8_t>(mask, mask + 48) : std::vector<uint8_t>{};
}

int32_t RecordMix(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst, int32_t destinationEnd,
                  const uint8_t* destinationMask, int32_t sourceTrack, float thisVolume, float volume, float fadeIn,
                  float fadeOut, float transposeBy, int32_t sourceNote, int32_t sourceFirst, int32_t sourceEnd,
                  const uint8_t* sourceMask, uint8_t components, int32_t stretch, void* effect, void* effectContext,
                  int32_t removeTrack, int32_t removeNote, int32_t removeFirst, int32_t removeEnd,
                  const uint8_t* removeMask) {
    lastCall = {{destinationTrack, destinationNote, destinationFirst, destinationEnd, sourceTrack, sourceNote,
                 sourceFirst, sourceEnd, stretch, removeTrack, removeNote, removeFirst, removeEnd},
                {thisVolume, volume, fadeIn, fadeOut, transposeBy},
                {MaskBytes(destinationMask), MaskBytes(sourceMask), MaskBytes(removeMask)},
                components,
                effect,
                effectContext,
                false};
    if (nextResult == kMixEffectFailed) PyErr_SetString(PyExc_RuntimeError, kEffectChangedNotesMessage);
    return nextResult;
}

// Unlike a mix, a timbre removal gets a track, a note and a mask for its removal target but no
// frames, so `numbers` has ten entries here instead of thirteen.
int32_t RecordTimbre(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst,
                     int32_t destinationEnd, const uint8_t* destinationMask, int32_t sourceTrack, float volume,
                     float fadeIn, float fadeOut, int32_t sourceNote, int32_t sourceFirst, int32_t sourceEnd,
                     const uint8_t* sourceMask, bool removeOther, int32_t removeTrack, int32_t removeNote,
                     const uint8_t* removeMask) {
    lastCall = {{destinationTrack, destinationNote, destinationFirst, destinationEnd, sourceTrack, sourceNote,
                 sourceFirst, sourceEnd, removeTrack, removeNote},
                {volume, fadeIn, fadeOut},
                {MaskBytes(destinationMask), MaskBytes(sourceMask), MaskBytes(removeMask)},
                0,
                nullptr,
                nullptr,
                removeOther};
    return nextResult;
}

TEST_F(SliceRangeTest, MixesAndTimbreRemovalsAreHandedTheRangesFieldsAndTheirResultsRaise) {
    // From here on no sound is mixed, but the script methods still do their own part, such as
    // making room in the destination note. Those frames stay from one script to the next within
    // this test.
    sliceRangeEditCalls() = {RecordMix, RecordTimbre};
    nextResult = 0;
    const std::vector<uint8_t> all(48, 1);
    std::vector<uint8_t> withoutSecond = all;
    // Index 1 stands for multiple 2, the one that the first script excludes.
    withoutSecond[1] = 0;
    const int32_t s = second_;

    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 4)\nr.exclude_harmonics([2])\n"
                  "sonabelle.kept = (r, len)\nr.copy_to(m, effect=len)"),
              "");
    // Without a time the copy goes to the end of note 2: its eight frames gain three, so the
    // destination is 8 to 11. The missing removal range arrives as -1, -1, -1 and an end of 0.
    EXPECT_EQ(lastCall.numbers, (std::vector<int32_t>{s, 2, 8, 11, s, 1, 2, 5, 0, -1, -1, -1, 0}));
    EXPECT_EQ(lastCall.masks, (std::vector<std::vector<uint8_t>>{{}, withoutSecond, {}}));
    EXPECT_EQ(lastCall.levels, (std::vector<float>{0, 0, 0, 0, 0}));
    EXPECT_EQ(lastCall.components, 31);
    {
        ScriptLock lock;
        PyObject* kept = PyObject_GetAttrString(ScriptModuleObject(), "kept");
        // The context handed along with an effect is the range object itself. PyTuple_GetItem
        // returns borrowed references, so releasing the tuple is enough.
        EXPECT_EQ(lastCall.context, PyTuple_GetItem(kept, 0));
        EXPECT_EQ(lastCall.effect, PyTuple_GetItem(kept, 1));
        Py_DECREF(kept);
    }
    // A move within the note inserts after the block's new place, and
    // mixes from the source shifted by the insertion when that lies before.
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 5, 6).move_to(n, 0.0)"), "");
    // Two frames are inserted at 0 for the block, which pushes the source from 5 to 7 up to 7 to
    // 9.
    EXPECT_EQ(lastCall.numbers, (std::vector<int32_t>{s, 1, 0, 2, s, 1, 7, 9, 0, -1, -1, -1, 0}));
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 0, 1).move_to(time=4 * n.slice_duration)"), "");
    // The block is to start at frame 4 once its old frames are gone. As those two lie before it,
    // the insertion goes to 4 + 2 = 6, and the source at 0 to 2 is not shifted.
    EXPECT_EQ(lastCall.numbers, (std::vector<int32_t>{s, 1, 6, 8, s, 1, 0, 2, 0, -1, -1, -1, 0}));

    const struct {
        const char* mix;
        uint8_t components;
    } mixes[] = {{"", 255}, {", mix=0", 31}, {", mix=0x1234", 0x34}};
    // The three runs differ in `mix` alone: left out it gives 255, 0 gives 31, and a larger number
    // is cut to its low byte, so 0x1234 becomes 0x34. The other arguments are compared once, after
    // the last run.
    for (const auto& mix : mixes) {
        EXPECT_EQ(Run(std::string("sonabelle.SliceRange(n, 1, 3).mix_in(sonabelle.SliceRange(m, 4, 6), this_volume=1.5,"
                                  " volume=-2, fade_in=0.25, fade_out=0.5, transpose_by=3") +
                      mix.mix + ", remove_to=sonabelle.SliceRange(sonabelle.Note(rip, 0), 0, 1))"),
                  "");
        EXPECT_EQ(lastCall.components, mix.components) << mix.mix;
    }
    EXPECT_EQ(lastCall.numbers, (std::vector<int32_t>{s, 1, 1, 4, s, 2, 4, 7, 0, s, 0, 0, 2}));
    EXPECT_EQ(lastCall.levels, (std::vector<float>{1.5f, -2.0f, 0.25f, 0.5f, 3.0f}));
    EXPECT_EQ(lastCall.masks, (std::vector<std::vector<uint8_t>>{all, all, all}));
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 1, 3).mix_in()"), "");
    // Without a source the mix still takes place, with -1 for the source's track, note and first
    // frame and 0 for its end.
    EXPECT_EQ(lastCall.numbers, (std::vector<int32_t>{s, 1, 1, 4, -1, -1, -1, 0, 0, -1, -1, -1, 0}));
    EXPECT_EQ(lastCall.context, nullptr);

    EXPECT_EQ(Run("sonabelle.SliceRange(n, 1, 3).remove_timbre(sonabelle.SliceRange(m, 4, 6), 2.0, 0.1, 0.2, True)"), "");
    EXPECT_EQ(lastCall.numbers, (std::vector<int32_t>{s, 1, 1, 4, s, 2, 4, 7, -1, -1}));
    EXPECT_EQ(lastCall.levels, (std::vector<float>{2.0f, 0.1f, 0.2f}));
    EXPECT_TRUE(lastCall.removeOther);
    EXPECT_EQ(Run("sonabelle.SliceRange(n, 1, 3).remove_timbre(m.slices, remove_to=sonabelle.SliceRange(m, 0, 0))"),
              "");
    // The source covers 0 to 11, as note 2 still has the three frames added by the first copy. Of
    // the `remove_to` range just the track and the note are passed on.
    EXPECT_EQ(lastCall.numbers, (std::vector<int32_t>{s, 1, 1, 4, s, 2, 0, 11, s, 2})) << "the copy lengthened m";
    EXPECT_FALSE(lastCall.removeOther);

    // The two methods read the same result codes differently: -3 has its own text for each, and -5
    // and -7 raise for a mix but pass silently for a timbre removal. The codes -2 and -6 are
    // silent for both.
    const struct {
        int32_t result;
        const char* mixAnswer;
        const char* timbreAnswer;
    } results[] = {
        {0, "", ""},
        {-1, "RuntimeError: slices could not be found", "RuntimeError: slices could not be found"},
        {-2, "", ""},
        {-3, "RuntimeError: stretch parameter not currently supported", "RuntimeError: Supplied slice_range invalid"},
        {-4, "ValueError: Both note types must be either harmonic or percussion",
         "ValueError: Both note types must be either harmonic or percussion"},
        {-5, "RuntimeError: Could not mix audio due to a memory allocation problem", ""},
        {-6, "", ""},
        {-7, "RuntimeError: effect function changed the notes being mixed", ""},
        {-8, "ValueError: Failed to set up 'remove_to' SliceRange", "ValueError: Failed to set up 'remove_to' SliceRange"},
    };
    for (const auto& result : results) {
        nextResult = result.result;
        EXPECT_EQ(Run("sonabelle.SliceRange(n, 1, 3).mix_in(m.slices)"), result.mixAnswer) << result.result;
        EXPECT_EQ(Run("sonabelle.SliceRange(n, 1, 3).remove_timbre(m.slices)"), result.timbreAnswer) << result.result;
        // The result -8 is about setting up `remove_to`, and the copy above handed the mix no
        // removal range, so it is not tried with copy_to.
        if (result.result != -8) {
            EXPECT_EQ(Run("sonabelle.SliceRange(n, 1, 3).copy_to(m)"), result.mixAnswer) << result.result;
        }
    }
}

TEST_F(SliceRangeTest, ValueEditsChangeTheMaskedHarmonicsFromTheReference) {
    const auto copyOf = [this](int32_t note) {
        HarmonicRecord& record = Record(note);
        return std::make_tuple(record.fundamental, record.referenceFundamental, record.pan, record.amplitudeBlock,
                               record.frequencyBlock);
    };
    // The second pass works on the notes as the first one left them, which is why the expected
    // values are read anew in each pass.
    for (const bool scoped : {false, true}) {
        SCOPED_TRACE(scoped ? "with an edit scope" : "without");
        if (scoped) {
            ASSERT_TRUE(StartNoteEdits(1, second_));
            // The live record moves away from the scope's copy, which the
            // edits read.
            for (uint16_t& amplitude : Record(1).amplitudeBlock) amplitude = static_cast<uint16_t>(amplitude / 2);
            for (float& pitch : Record(1).fundamental) pitch *= 1.5f;
            for (int16_t& pan : Record(1).pan) pan = 0;
        }
        // Inside a scope this is the scope's copy. The vectors below are copied by value, since
        // the record they come from may be the one the edits are about to change.
        const HarmonicRecord& reference = *EditedHarmonicRecord(Notes(second_).notes[1]);
        // The live values before the edits. Frames outside the range and the excluded harmonic are
        // checked against these, and the changed ones against the reference.
        const auto [fundamental, formant, pan, amplitudes, frequencies] = copyOf(1);
        const std::vector<float> referenceFundamental = reference.fundamental;
        const std::vector<float> referenceFormant = reference.referenceFundamental;
        const std::vector<int16_t> referencePan = reference.pan;
        const std::vector<uint16_t> referenceAmplitudes = reference.amplitudeBlock;
        const std::vector<float> referenceFrequencies = reference.frequencyBlock;
        const int32_t frames = 8;
        // Harmonic h, layer l, frame f of the blocks.
        const auto at = [frames](int32_t h, int32_t l, int32_t f) { return (h * 2 + l) * frames + f; };

        EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 4)\nr.exclude_harmonics([2])\nr.adjust_volume(6)\n"
                      "r.adjust_panning(10)\nr.adjust_formant_pitch(12)\nr.adjust_pitch(12)"),
                  "");
        const double gain = DbToAmplitude(6.0);
        for (int32_t f = 0; f < frames; ++f) {
            const bool inside = f >= 2 && f <= 4;
            for (int32_t h = 0; h < 3; ++h) {
                for (int32_t l = 0; l < 2; ++l) {
                    // Amplitudes and frequencies belong to single harmonics, so index 1, the
                    // excluded multiple 2, keeps its values inside the range too. The expected
                    // amplitude is rounded by adding 0.5 before the cast and is capped at 32767.
                    const bool changes = inside && h != 1;
                    const auto wanted = changes ? static_cast<uint16_t>(std::min(
                                                      referenceAmplitudes[at(h, l, f)] * gain + 0.5, 32767.0))
                                                : amplitudes[at(h, l, f)];
                    EXPECT_EQ(Record(1).amplitudeBlock[at(h, l, f)], wanted) << h << " " << l << " " << f;
                    const float frequency = changes ? referenceFrequencies[at(h, l, f)] * 2.0f
                                                    : frequencies[at(h, l, f)];
                    EXPECT_FLOAT_EQ(Record(1).frequencyBlock[at(h, l, f)], frequency) << h << " " << l << " " << f;
                }
            }
            // The fundamental is one value for the whole frame, so excluding a harmonic does not
            // spare it. Twelve semitones double it, and the result is held between 33 and 2217: a
            // reference of 1200 would give 2217, not 2400.
            EXPECT_FLOAT_EQ(Record(1).fundamental[f],
                            inside ? std::clamp(referenceFundamental[f] * 2.0f, 33.0f, 2217.0f) : fundamental[f]);
            if (!formant.empty()) {
                EXPECT_FLOAT_EQ(Record(1).referenceFundamental[f],
                                inside ? std::clamp(referenceFormant[f] * 2.0f, 33.0f, 2217.0f) : formant[f]);
            }
            const auto turned = PanAngleToValue(
                static_cast<float>(std::clamp(PanValueToAngle(referencePan[f]) + 10.0, -45.0, 45.0)));
            // Panning is also held per frame, regardless of the excluded harmonic. The angle is
            // limited to 45 degrees either way, so a reference of 40 plus 10 ends at 45.
            EXPECT_EQ(Record(1).pan[f], inside ? turned : pan[f]) << f;
        }

        // The setters scale towards the wanted mean; the adjusters answer
        // the new mean.
        EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 4)\nr.pitch = sonabelle.frequency(300.0)\n"
                      "r.volume = sonabelle.amplitude(0.25)\nr.panning = sonabelle.Panning(-20.0, 1.0)\n"
                      "result = (round(r._internal_pitch()[0], 1), round(r._internal_volume(), 3),"
                      " round(r._internal_panning()[0], 1), r.pitch is r.pitch)"),
                  scoped ? "(300.0, 0.25, -20.0, True)" : "(300.0, 0.25, -20.0, True)");
        EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 2, 4)\nbefore = r._internal_volume()\n"
                      "after = r._adjust_db(0)\nresult = round(after - before, 6)"),
                  "0.0");
        // Closes the scope opened at the top of this pass, so that it does not stay open past the
        // test body.
        if (scoped) EndNoteEdits(-1, -1);
    }
}

TEST_F(SliceRangeTest, PercussionAndSilentRangesChangeNothingTheyCannotHold) {
    // A percussion record holds one frequency for all its frames: the pitch
    // edits of its frames leave it alone.
    const std::vector<float> frequencies = Record(3).frequencyBlock;
    const std::vector<float> fundamental = Record(3).fundamental;
    EXPECT_EQ(Run("p = sonabelle.Note(rip, 3).slices\np.adjust_pitch(12)\np.adjust_formant_pitch(-12)\n"
                  "p.pitch = sonabelle.frequency(500.0)\nresult = p._adjust_midi_number(7)"),
              "0.0");
    EXPECT_EQ(Record(3).frequencyBlock, frequencies);
    EXPECT_EQ(Record(3).fundamental, fundamental);

    // A silent range with no layer in the whole note: the volume setter has
    // nothing to spread over and changes nothing.
    HarmonicRecord& record = Record(2);
    // Zeroing the layer counts leaves the note without a layer to carry volume. This is done
    // directly on the record, and the snapshot is taken afterwards so that it is not counted as a
    // change made by the script.
    for (int32_t h = 0; h < record.harmonicCount; ++h) record.layerCounts[h] = 0;
    const Images before = Snapshot();
    EXPECT_EQ(Run("r = m.slices\nr.volume = sonabelle.amplitude(0.5)\nresult = r._internal_volume()"), "0.0");
    EXPECT_TRUE(Records(Snapshot()) == Records(before));
}

TEST_F(SliceRangeTest, InternalReadersOfAGoneRangeRaise) {
    // The four methods are fetched while the note still exists, so the errors must come from
    // calling them and not from looking them up. Catching each error in the loop lets one run show
    // all four.
    EXPECT_EQ(Run("r = sonabelle.SliceRange(n, 0, 3)\nread = (r._internal_pitch, r._internal_formant_pitch,"
                  " r._internal_volume, r._internal_panning)\nn.delete()\nerrors = []\n"
                  "for f in read:\n  try:\n    f()\n  except RuntimeError as e:\n    errors.append(str(e))\n"
                  "result = errors"),
              "['SliceRange is from a missing Note - has it been deleted?', "
              "'SliceRange is from a missing Note - has it been deleted?', "
              "'SliceRange is from a missing Note - has it been deleted?', "
              "'SliceRange is from a missing Note - has it been deleted?']");
}

TEST_F(SliceRangeTest, AnotherThreadsInsertionIsSeenByTheNextRead) {
    EXPECT_EQ(Run("sonabelle.kept = sonabelle.SliceRange(n, 2, 6)"), "");
    // The insertion runs on a thread of its own under the document lock, with no script running.
    // Three frames go in at frame 0, so the kept range moves from 2 to 6 to 5 to 9, which reads as
    // 6 and 10.
    std::thread editor([this] {
        MutexHold lock(&DocumentLock);
        ExtendNoteByFrames(Notes(second_).notes[1], 0, 3, false, second_, SecondKey(), 1);
    });
    // Joining before the next Run fixes the order: the read must already see the insertion. The
    // lock belongs to the editor thread, and this thread does not take it around the join, as the
    // two would then wait for each other.
    editor.join();
    EXPECT_EQ(Run("result = (sonabelle.kept.first, sonabelle.kept.last)"), "(6, 10)");
}

}  // namespace
