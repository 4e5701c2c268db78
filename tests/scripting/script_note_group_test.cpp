// The script type sonabelle.NoteGroup: the set of notes of a Rip that a
// RipScript changes as a set, edits through, and loops over; and the
// release of the note lists that script objects own.

#include "script_note_list_fixture.h"

#include <algorithm>

#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "scripting/script_module.h"
#include "scripting/script_note_group.h"
#include "scripting/script_note_lists.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

using NoteGroupTest = NoteListScriptTest;

std::string Support(const std::string& body) { return WithSupportSuffix(body); }

TEST_F(NoteGroupTest, MakesResolvesAndChangesItsSetAsTheEdgeCasesSay) {
    // The key is read before the list is deleted, which gives the cases a number that once named a
    // list and no longer does.
    const int32_t deleted = static_cast<int32_t>(AppendNewNoteList(static_cast<int16_t>(song_), 0, 0)->key);
    ASSERT_TRUE(DeleteNoteList(deleted));
    // Each case runs as a script of its own and makes its groups anew. An empty group starts at
    // -1. The groups from song.notes span the Rip's 5 seconds, not just the notes, so
    // move_to(359996) would end at 360001 and is refused. Including all notes in the group 0-1
    // stretches its end to 1.5, where the last note ends.
    const struct {
        std::string code;
        std::string answer;
    } cases[] = {
        {"g = song.notes\nresult = (len(g), g.number_of_notes, g.start, g.end, g.duration)", "(5, 5, 0.0, 5.0, 5.0)"},
        {"g = song.note_group()\nresult = (type(g).__name__, len(g), g.start, song.note_group(2, 3).number_of_notes)",
         "('NoteGroup', 0, -1.0, 0)"},
        {"result = [round(n.start, 2) for n in second.notes]", "[0.0, 0.5, 1.0, 2.0]"},
        {"result = [round(n.progress, 2) for n in second.notes]", "[0.0, 0.25, 0.5, 0.75]"},
        {"result = (sonabelle.NoteGroup.__doc__, len(song.selected_notes))", "(None, 0)"},
        {"class Mine(sonabelle.NoteGroup): pass", "TypeError: type 'sonabelle.NoteGroup' is not an acceptable base type"},
        {"song.notes.__init__(song, 0)", "TypeError: Calling __init__() manually on a NoteGroup is not supported"},
        {"sonabelle.NoteGroup(song, " + std::to_string(deleted) + ")", "ValueError: NoteGroup not found"},
        {"sonabelle.NoteGroup(song, 2147483647)", "ValueError: NoteGroup not found"},
        {"sonabelle.NoteGroup(song, 4294967295)", "ValueError: NoteGroup not found"},
        {"sonabelle.NoteGroup(3, 0)", "TypeError: NoteGroup() argument 1 must be sonabelle.Rip, not int"},
        // include of a member and exclude of a non-member change nothing.
        {"g = song.notes\ng.include(sonabelle.Note(song, 1))\nresult = (len(g), g.start, g.end)", "(5, 0.0, 5.0)"},
        {"g = song.note_group()\ng.exclude(sonabelle.Note(song, 1))\nresult = (len(g), g.start)", "(0, -1.0)"},
        {"g = song.note_group().include(sonabelle.Note(song, 3)).include(sonabelle.Note(song, 1))\n"
         "result = ([round(n.start, 2) for n in g], g.start, g.end)",
         "([0.25, 0.75], 0.25, 1.25)"},
        {"g = song.note_group(0, 1).include(song.notes)\nresult = (len(g), g.start, g.end)", "(5, 0.0, 1.5)"},
        {"song.notes.include(second.notes)", "ValueError: 'notes' needs to be in the same Rip as the NoteGroup"},
        {"song.notes.exclude(sonabelle.Note(second, 0))", "ValueError: 'notes' needs to be in the same Rip as the NoteGroup"},
        {"song.notes.include(3)", "TypeError: 'notes' must be a Note or a NoteGroup"},
        // The group itself as the notes: every note leaves, or none joins.
        {"g = song.notes\ng.exclude(g)\nresult = (len(g), g.start, len(calls.starts(" + RipKeyText(0) + ")))",
         "(0, -1.0, 5)"},
        {"g = song.notes\ng.include(g)\nresult = len(g)", "5"},
        {"g = second.notes\nf = g.filter(lambda n: n.percussion)\nresult = (len(f), len(g), [n.start for n in f])",
         "(1, 4, [2.0])"},
        {"result = second.notes.filter(omit=lambda n: n.percussion).number_of_notes", "3"},
        {"second.notes.filter(lambda n: True, omit=lambda n: True)",
         "TypeError: Only one of 'add' or 'omit' may be specified"},
        {"second.notes.filter()", "TypeError: Either 'add' or 'omit' must be specified"},
        {"second.notes.filter(bool)", "TypeError: filter() argument 1 must be function, not type"},
        {"second.notes.filter(lambda n: 1 / 0)", "ZeroDivisionError: division by zero"},
        {"g = song.notes\ng.clear()\nresult = (g.number_of_notes, g.start, g.end, len(calls.starts(" + RipKeyText(0) +
             ")))",
         "(0, -1.0, -1.0, 5)"},
        {"g = song.notes\ng.end = 3\ng.start = 4\nresult = (g.start, g.end)", "(3.0, 3.0)"},
        {"g = song.notes\ng.start = 1\ng.end = 0.5\nresult = (g.start, g.end)", "(1.0, 1.0)"},
        {"g = song.notes\ng.start = -2\ng.end = 1e300\nresult = (g.start, g.end)", "(0.0, 360000.0)"},
        {"del song.notes.start", "AttributeError: A NoteGroup's start time cannot be deleted"},
        {"song.notes.end = 'x'", "TypeError: A NoteGroup's end time must be set to a number"},
        {"g = song.notes\ng.end = float('nan')", "ValueError: 'end' must be a finite number"},
        {"song.notes.stretch(end=400000)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.notes.stretch(duration=360001)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.notes.stretch(end=float('nan'))", "ValueError: 'end' must be a finite number"},
        {"song.notes.move_to(359996)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"song.notes.move_to(float('nan'))", "ValueError: 'time' must be a finite number"},
        {"song.notes.adjust_pitch(float('inf'))", "ValueError: 'by' must be a finite number"},
    };
    // Taken once for the whole table, which holds only changes of sets and refused edits. A case
    // that really edits notes would break the two checks after the loop; such cases belong with
    // the commands further down.
    const std::vector<float> starts = SortedStarts(song_);
    const int32_t steps = UndoSteps(song_);
    for (const auto& test : cases) EXPECT_EQ(Run(test.code), test.answer) << test.code;
    EXPECT_EQ(SortedStarts(song_), starts) << "nothing above moved a note";
    EXPECT_EQ(UndoSteps(song_), steps) << "nor stored an undo step";
}

TEST_F(NoteGroupTest, AGroupWhoseListWentRaisesItsResolutionErrors) {
    // Held for the whole test, because it works on Python objects directly and not through a
    // script run.
    ScriptLock lock;
    PyObject* group = MadeWithRips("made = song.note_group()\n");
    ASSERT_NE(group, nullptr);
    int32_t track = 0;
    int32_t index = 0;
    // Locating gives the track and index the object stands for; resolving, below, also checks that
    // the list still exists.
    ScriptTypeRow(ScriptKind::NoteGroup).locate(group, &track, &index);
    EXPECT_EQ(track, song_);
    ASSERT_TRUE(ResolveNoteGroupObject(group));
    // The newest list is the group's.
    const NoteList* last = &NoteSelection();
    while (last->next) last = last->next.get();
    // Deleting the list directly leaves the Python object alive with a key that no longer leads
    // anywhere.
    ASSERT_TRUE(DeleteNoteList(static_cast<int32_t>(last->key)));
    PyObject* start = PyObject_GetAttrString(group, "start");
    EXPECT_EQ(start, nullptr);
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    // Fetching clears the pending error and hands over its three references, which is why they are
    // released below.
    PyErr_Fetch(&type, &value, &trace);
    // The fetched value may be the bare message or an exception object; str() gives the same text
    // for both.
    PyObject* text = PyObject_Str(value);
    // The UTF-8 text belongs to the str object, so it is compared before that object is released.
    EXPECT_EQ(PyUnicode_AsUTF8(text), Support("NoteGroup not found (2)"));
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    EXPECT_EQ(PyObject_Length(group), -1);
    // A pending exception must not reach the next Python call, so each expected failure is cleared
    // before going on.
    PyErr_Clear();
    EXPECT_FALSE(ResolveNoteGroupObject(Py_None));
    PyErr_Clear();
    // The last reference goes after the list did, so destroying the group must cope with a list
    // that is already gone.
    Py_DECREF(group);
}

TEST_F(NoteGroupTest, LoopsStayOnTheirNotesWhileTheGroupAndTheRipChange) {
    // In the first case the note at place 1 leaves after it was returned; the one from place 2
    // moves down to 1, and the loop must not skip it. In the second, the note at 0.5 s moves from
    // place 0 to 2 when the others join, so the loop goes on with 0.75.
    const struct {
        const char* what;
        std::string code;
        std::string answer;
    } cases[] = {
        {"the note just returned leaves: the next is the one after it",
         "g = song.notes\nseen = []\nfor n in g:\n    seen.append(round(n.start, 2))\n"
         "    if len(seen) == 2: g.exclude(n)\nresult = (seen, len(g))",
         "([0.0, 0.25, 0.5, 0.75, 1.0], 4)"},
        {"a lower note joins: the loop stays on its note",
         "g = song.note_group().include(sonabelle.Note(song, 2)).include(sonabelle.Note(song, 4))\nseen = []\n"
         "for n in g:\n    seen.append(round(n.start, 2))\n    if len(seen) == 1: g.include(song.notes)\n"
         "result = (seen, len(g))",
         "([0.5, 0.75, 1.0], 5)"},
        {"the note just returned is deleted through its Note",
         "g = song.notes\nseen = []\nfor n in g:\n    seen.append(round(n.start, 2))\n"
         "    if len(seen) == 2: n.delete()\nresult = (seen, len(g))",
         "([0.0, 0.25, 0.5, 0.75, 1.0], 4)"},
        {"the group's notes are deleted: the loop ends",
         "g = song.notes\nseen = []\nfor n in g:\n    seen.append(round(n.start, 2))\n    g.delete()\n"
         "result = (seen, len(g))",
         "([0.0], 0)"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Run(test.code), test.answer) << test.what;
        {
            // The collection frees what the finished script left in reference cycles. The inner
            // scope lets the ScriptLock go again before the undo below.
            ScriptLock lock;
            PyGC_Collect();
        }
        // Cases that deleted notes need one undo, even when all five went at once; those that
        // changed only the group stored no step, so undoing there would be wrong.
        if (Notes(song_).count != 5) UndoOrRedo(song_, true);
        // The following cases count on five notes, so going on without them would only add
        // misleading failures.
        ASSERT_EQ(Notes(song_).count, 5) << test.what;
    }
}

TEST_F(NoteGroupTest, AnUndoEndsALoopOverTheRestoredNotes) {
    // Gives the undo below a step to take back, so that it restores the Rip's notes under the
    // iterator.
    EXPECT_EQ(Run("song.notes.adjust_pitch(1)"), "");
    ScriptLock lock;
    PyObject* iterator = MadeWithRips("made = iter(song.notes)\nnext(made)\n");
    ASSERT_NE(iterator, nullptr);
    Undo(false);
    // PyIter_Next answers null both at the end and on an error; the check of PyErr_Occurred after
    // it shows that the loop ended quietly.
    EXPECT_EQ(PyIter_Next(iterator), nullptr);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    Py_DECREF(iterator);
}

TEST_F(NoteGroupTest, CommandsEditTheNotesAndOneUndoOfEachRipTakesThemBack) {
    const std::vector<float> songStarts = SortedStarts(song_);
    const std::vector<float> secondStarts = SortedStarts(second_);
    // For the move to the second Rip, the group 0-0.6 holds the notes at 0, 0.25 and 0.5, each 0.5
    // s long. The latter two reach past 0.6, so their remainders stay behind as two notes at 0.6,
    // while the cut parts arrive at 3, 3.25 and 3.5. The copy cuts nothing from the song.
    // Stretching the 5-second span to end at 2.5 halves every start.
    const struct {
        const char* code;
        std::string answer;
        std::vector<float> songAfter;    // empty: as before
        std::vector<float> secondAfter;  // empty: as before
        bool recordsRestored = true;     // false: the undo is checked on the note times
    } cases[] = {
        {"result = song.note_group().include(sonabelle.Note(song, 1)).include(sonabelle.Note(song, 3)).delete()", "None",
         {0.0f, 0.5f, 1.0f}, {}},
        // The moved notes are re-phased after the step was taken.
        {"g = song.notes.move_to(2)\nresult = (g.start, len(g))", "(2.0, 5)", {2.0f, 2.25f, 2.5f, 2.75f, 3.0f}, {}, false},
        // The move takes the parts of the notes inside the group's span.
        {"g = song.note_group(0, 0.6)\ng.move_to(3, second)\nresult = (g == g, len(g), round(g.start, 2))",
         "(True, 3, 3.0)", {0.6f, 0.6f, 0.75f, 1.0f}, {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 3.25f, 3.5f}},
        {"c = song.note_group(0, 0.6).copy_to(rip=second)\nresult = ([round(n.start, 2) for n in c], c.start)",
         "([0.0, 0.25, 0.5], 0.0)", {}, {0.0f, 0.0f, 0.25f, 0.5f, 0.5f, 1.0f, 2.0f}},
        {"result = len(song.notes.stretch(end=2.5))", "5", {0.0f, 0.125f, 0.25f, 0.375f, 0.5f}, {}},
        {"result = len(second.notes.reverse())", "4", {}, {0.0f, 0.5f, 1.0f, 2.0f}},
        {"result = len(second.notes.adjust_pitch(2))", "4", {}, {0.0f, 0.5f, 1.0f, 2.0f}},
    };
    for (const auto& test : cases) {
        // Taken anew for each case, since after a case without recordsRestored the undone records
        // may differ from the ones at the test's start.
        const std::vector<NoteFileImage> songBefore = TrackImage(song_);
        const std::vector<NoteFileImage> secondBefore = TrackImage(second_);
        EXPECT_EQ(Run(test.code), test.answer) << test.code;
        EXPECT_EQ(SortedStarts(song_), test.songAfter.empty() ? songStarts : test.songAfter) << test.code;
        EXPECT_EQ(SortedStarts(second_), test.secondAfter.empty() ? secondStarts : test.secondAfter) << test.code;
        const std::vector<NoteFileImage> songAfter = TrackImage(song_);
        const std::vector<NoteFileImage> secondAfter = TrackImage(second_);
        // Both Rips are checked on their own, because a move from one to the other must leave an
        // undo step in each. The tuples hold pointers, so the images are not copied.
        for (const auto& [track, before, after] :
             {std::tuple{song_, &songBefore, &songAfter}, std::tuple{second_, &secondBefore, &secondAfter}}) {
            // A Rip the command left alone has nothing of it to undo.
            if (*before == *after) continue;
            const std::vector<float> startsAfter = SortedStarts(track);
            UndoOrRedo(track, true);
            if (test.recordsRestored) {
                EXPECT_EQ(TrackImage(track), *before) << test.code;
            }
            EXPECT_EQ(SortedStarts(track), track == song_ ? songStarts : secondStarts) << test.code;
            // Redo must bring back the same result as the command itself, not just some edit.
            UndoOrRedo(track, false);
            if (test.recordsRestored) {
                EXPECT_EQ(TrackImage(track), *after) << test.code;
            }
            EXPECT_EQ(SortedStarts(track), startsAfter) << test.code;
            // The second undo leaves the Rip as the case found it; the next case compares with the
            // start times taken before the loop.
            UndoOrRedo(track, true);
        }
        // Reversing and changing the pitch leave these start times as they were, so only the note
        // records prove that the command did anything.
        EXPECT_NE(songAfter == songBefore && secondAfter == secondBefore, true) << test.code << " changed a note";
    }
}

TEST_F(NoteGroupTest, GroupJoinsTheNotesAndUngroupDissolvesTheirGroups) {
    // The span 0-0.6 takes in the notes 0, 1 and 2, and note 3 at 0.75 stays out of the new group.
    EXPECT_EQ(Run("result = len(song.note_group(0, 0.6).group())"), "3");
    EXPECT_TRUE(NotesShareGroup(0, 2, song_));
    EXPECT_FALSE(NotesShareGroup(0, 3, song_));
    EXPECT_EQ(Run("result = len(song.notes.ungroup())"), "5");
    EXPECT_FALSE(NotesShareGroup(0, 1, song_));
    // Takes back the ungrouping alone; the grouping was an earlier step and so stands again.
    UndoOrRedo(song_, true);
    EXPECT_TRUE(NotesShareGroup(0, 1, song_)) << "one undo brings the group back";
    EXPECT_EQ(Run("result = song.notes.play() is not None"), "True");
}

// The group starts with the notes at 0 and 0.5. On the first call all five join, so the loop also
// visits 0.25, 0.75 and 1. The note at 0.5 is deleted during its own call and must stay out
// although the function answers True. Later includes add nothing, and the end is 1 + 0.5.
TEST_F(NoteGroupTest, FilterKeepsOnlyNotesThatAreStillThereEachOnceInOrder) {
    // The function widens the group past the room the new list was made
    // with, and deletes the note it was handed, which the loop has yielded.
    EXPECT_EQ(Run("g = song.note_group().include(sonabelle.Note(song, 0)).include(sonabelle.Note(song, 2))\n"
                  "def keep(n):\n"
                  "    g.include(song.notes)\n"
                  "    if n.start == 0.5: n.delete()\n"
                  "    return True\n"
                  "f = g.filter(keep)\n"
                  "result = ([round(n.start, 2) for n in f], f.start, f.end)"),
              "([0.0, 0.25, 0.75, 1.0], 0.0, 1.5)");
}

TEST_F(NoteGroupTest, ADroppedGroupGivesBackItsListButNeverASavedSelection) {
    // The first access saves the shown Rip's selection in a list of its own.
    EXPECT_EQ(Run("pass"), "");
    // Counted after that first access, or the list it adds for the selection would look like one a
    // group failed to give back.
    const int32_t lists = ListCount();
    // The group 0-1 holds the four notes that start before 1 s, so copying them to 3 makes 5 + 4 =
    // 9 notes.
    EXPECT_EQ(Run("g = song.note_group(0, 1)\nh = g.filter(lambda n: True)\nc = g.copy_to(3)\ndel g, h, c\n"
                  "result = len(song.notes)"),
              "9");
    EXPECT_EQ(ListCount(), lists) << "every list the groups owned went with them";

    // The selection of a loaded Rip, then of one unloaded while its group
    // lived: the group dies in garbage collection, after its Rip object.
    const int32_t saved = static_cast<int32_t>(TrackSelectionListKey(second_, true));
    EXPECT_EQ(Run("s = second.selected_notes\nresult = len(s)"), "0");
    {
        ScriptLock lock;
        PyGC_Collect();
    }
    // The group object is gone by now, but its list is the Rip's selection and not the object's to
    // delete.
    ASSERT_NE(FindNoteList(saved), nullptr);
    PyObject* selection = nullptr;
    {
        ScriptLock lock;
        // Kept alive across the unloading. The block ends the ScriptLock before the entry is
        // unloaded.
        selection = MadeWithRips("made = second.selected_notes\n");
        ASSERT_NE(selection, nullptr);
    }
    ASSERT_TRUE(UnloadRipListEntry(1, false));
    // Once the Rip is unloaded, its entry names the selection list; this key is what tells the
    // dying group that the list is still wanted.
    const int32_t kept = static_cast<int32_t>(ripList().entries[1].selectionKey);
    ASSERT_NE(kept, 0);
    {
        ScriptLock lock;
        // The last reference goes only after the unloading, when the track can no longer vouch for
        // the list.
        Py_DECREF(selection);
        PyGC_Collect();
    }
    EXPECT_NE(FindNoteList(kept), nullptr) << "the RipList entry keeps the unloaded Rip's selection";
    ASSERT_TRUE(LoadRipListEntry(1, false));
    ASSERT_TRUE(RestoreRipSelection(1));
    // Loading again must take up the very same list, not a new one with equal contents.
    EXPECT_EQ(TrackSelectionListKey(ripList().entries[1].track, false), static_cast<uint32_t>(kept));
    EXPECT_NE(FindNoteList(kept), nullptr);
}

TEST_F(NoteGroupTest, AGroupDroppedWhileAnotherThreadHoldsTheDocumentNeverWaits) {
    // Lets the first access add its own list before anything is counted.
    EXPECT_EQ(RunAs(script_, "pass"), "");
    PyObject* group = nullptr;
    {
        ScriptLock lock;
        group = MadeWithRips("made = song.note_group(0, 1)\n");
        ASSERT_NE(group, nullptr);
    }
    // Includes the list of the group that is about to be dropped.
    const int32_t lists = ListCount();
    DropWhileAnotherThreadHoldsTheDocument(group);  // returns at once: the list waits in the queue
    // The other thread keeps the DocumentLock until the release of the object has returned. A
    // destructor that waited for the lock would therefore hang this test for good instead of
    // failing it.
    EXPECT_EQ(ListCount(), lists) << "the list stays until the document can be had";
    EXPECT_EQ(RunAs(script_, "pass"), "");
    // The access between the two counts adds no lasting list, so the difference of one is the
    // queued list.
    EXPECT_EQ(ListCount(), lists - 1) << "the next access deleted it";
}

}  // namespace
