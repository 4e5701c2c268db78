// The script types sonabelle.Riplist, RipGroup and RipcutGroup as RipScripts
// use them: loops that read the RipList at every step and stay on the right
// Rip while entries come and go, the Rips they add, and the notifications
// through which the RipList code keeps them in step.

#include "script_document_fixture.h"
#include "script_stand_in_types.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "document/note_table.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/undo_restore.h"
#include "panes/riplist_naming.h"
#include "scripting/script_host.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

// insert_cut(entry): a RipCut record put in front of the entry's RipCuts,
// with the notice the RipList code sends.
PyObject* InsertCutInFront(PyObject*, PyObject* entryNumber) {
    const int32_t entry = static_cast<int32_t>(PyLong_AsLong(entryNumber));
    {
        // The inner braces end this hold before the notice below is sent, so the notice runs
        // without it.
        RipListLockHold hold;
        RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
        // Inserting at the front moves every existing RipCut up by one index and invalidates
        // references into ripCuts. That is why the new record is reached again through front()
        // afterwards.
        record.ripCuts.insert(record.ripCuts.begin(), RipCutEntry{});
        InitRipCutEntry(record.ripCuts.front());
        Text16FromUtf8(record.ripCuts.front().name, kRipNameCapacity, "Front");
    }
    // The 0 is the index the new RipCut took. A loop that already returned the RipCut once at
    // index 0 has to move its next position from 1 to 2, or it would return the same RipCut again.
    document::scriptingHooks().NotifyScriptsRipInserted(entry, 0);
    Py_RETURN_NONE;
}

// The definition needs static storage: PyCFunction_New keeps a pointer to it instead of copying
// it. METH_O hands the function its single argument directly, not in a tuple.
PyMethodDef insertCutDefinition = {"insert_cut", InsertCutInFront, METH_O, nullptr};

// start_adding(): lets the test's background thread begin.
std::atomic<bool> startAdding{false};
PyObject* StartAdding(PyObject*, PyObject*) {
    startAdding = true;
    Py_RETURN_NONE;
}

PyMethodDef startAddingDefinition = {"start_adding", StartAdding, METH_NOARGS, nullptr};

// Every test starts from four saved entries, Song, Second, Shelved and Fourth, at indices 0 to 3.
// The indices and counts in the tests rest on that order.
class RiplistTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        std::filesystem::create_directories(RipListsFolder());
        // SaveRipList(nullptr) writes to the list's own path, so the path has to be set before the
        // save below. The last test reads Open.riplist back from here.
        Text16FromUtf8(ripList().path, kRipPathCapacity, (RipListsFolder() / "Open.riplist").string());
        const std::string fourth = (RipsFolder() / "Fourth.rip").string();
        // copy_file throws if the target exists, so overwrite_existing lets a leftover Fourth.rip
        // pass.
        std::filesystem::copy_file(RipsFolder() / "Second.rip", fourth, std::filesystem::copy_options::overwrite_existing);
        AppendEntry("Fourth", fourth);
        ASSERT_TRUE(SaveRipList(nullptr));
        script_ = AddRipScript("Tool", "def ripscript():\n    pass\n");
        // Everything from here on creates or changes Python objects, which needs the interpreter's
        // lock.
        ScriptLock lock;
        notes_ = std::make_unique<StandInKind>(ScriptKind::Note);
        PyObject* insertCut = PyCFunction_New(&insertCutDefinition, nullptr);
        // PyModule_AddObject takes over the reference when it succeeds, so neither function object
        // is released here.
        PyModule_AddObject(document_calls::Module(), "insert_cut", insertCut);
        PyModule_AddObject(document_calls::Module(), "start_adding", PyCFunction_New(&startAddingDefinition, nullptr));
    }
    void TearDown() override {
        {
            ScriptLock lock;
            SonabelleScriptFields* fields = HostFields(ScriptHostObject());
            Py_CLEAR(fields->riplist);
            // Setting None drops whatever a test kept and also works for tests that never set the
            // attribute, where deleting it would raise AttributeError.
            PyObject_SetAttrString(ScriptHostObject(), "keep", Py_None);
            PyGC_Collect();
            notes_.reset();
        }
        // Undoes a replaced creation call, such as the refusing AppendEntry in one test below, so
        // that it cannot reach the next test.
        ripCreationCalls() = savedCreation_;
        std::filesystem::remove_all(RipListsFolder());
        ScriptDocumentTest::TearDown();
    }

    // Runs the code as the Tool RipScript. The answer is the repr of `result`, the empty string if
    // the code sets none, or "Type: message" if it raises. Strings therefore come back with their
    // quotes, as in "'Taken 2'".
    std::string Run(const std::string& code) { return RunAs(script_, code); }

    // Runs a RipScript whose ripscript() runs the body, as a user starts it;
    // the repr of what the body puts into `document_calls.result`.
    std::string RunRipScriptBody(const std::string& folder, const std::string& body) {
        // The body is pasted directly under the def line, so each of its lines must bring its own
        // indentation of at least four spaces.
        SBRipScript* script = AddRipScript(folder, "import document_calls\ndef ripscript():\n" + body);
        {
            // The access is opened and closed with the same script id and hold, around the run
            // alone; the result is read after it has ended.
            const DocumentAccessHold hold = BeginDocumentAccess(static_cast<int32_t>(script->id), nullptr, true);
            RunRipScript(script->folderName);
            EndDocumentAccess(static_cast<int32_t>(script->id), hold, true, false);
        }
        EXPECT_FALSE(ScriptErrorReported);
        // This second run belongs to no RipScript. It can read the value because the script left
        // it on the module, not in its own namespace.
        return RunAs(nullptr, "result = calls.result");
    }

    static void Select(std::initializer_list<int32_t> entries) {
        // Adds the mark to the given entries and clears none, so marks from an earlier call in the
        // same test stay.
        for (int32_t entry : entries) ripList().entries[static_cast<size_t>(entry)].flags |= kRipEntryTransientMark;
    }

    static std::string ReadBytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    SBRipScript* script_ = nullptr;
    std::unique_ptr<StandInKind> notes_;
    // Copied when the fixture object is built, before SetUp or a test body can replace a call.
    RipCreationCalls savedCreation_ = ripCreationCalls();
};

std::string Missing(const std::string& body) { return "RuntimeError: " + WithSupportSuffix(body); }

// --- Loops ----------------------------------------------------------------

TEST_F(RiplistTest, LoopsOverAllOrTheSelectedRipsWithTheirProgress) {
    // Reads the same group three times, by length and by two full loops, so each loop has to start
    // again from the first Rip.
    const std::string names = "result = len(g), [r.name for r in g], [round(r.progress, 3) for r in g]";
    EXPECT_EQ(Run("g = host.riplist.selected_rips\n" + names), "(0, [], [])");
    // Over all Rips the progress is the index of the current Rip divided by the count: Song 0/4,
    // Second 1/4, Shelved 2/4, Fourth 3/4.
    EXPECT_EQ(Run("g = host.riplist.rips\n" + names),
              "(4, ['Song', 'Second', 'Shelved', 'Fourth'], [0.0, 0.25, 0.5, 0.75])");
    Select({0, 2, 3});
    // Over the selected Rips the expected progress counts the current one as well: 1/3, 2/3 and
    // 3/3, so the last Rip stands at 1.0 and not at 0.667.
    EXPECT_EQ(Run("g = host.riplist.selected_rips\n" + names),
              "(3, ['Song', 'Shelved', 'Fourth'], [0.333, 0.667, 1.0])");
    // selected_rips answers the same object each time, while rips makes a new group at every
    // access. The length 3 of the group built with False shows that it covers the selection, not
    // all four entries.
    EXPECT_EQ(Run("rl = host.riplist\n"
                  "result = rl.selected_rips is rl.selected_rips, rl.rips is rl.rips, "
                  "len(sonabelle.RipGroup(rl, False))"),
              "(True, False, 3)");
    EXPECT_FALSE(ripList().entries[2].IsLoaded()) << "a loop loads nothing";

    // A Rip's RipCuts; a RipCut has none.
    EXPECT_EQ(Run("song = next(iter(host.riplist.rips))\n"
                  "cut = next(iter(song.ripcuts))\n"
                  "result = len(song.ripcuts), cut.name, cut.progress, len(cut.ripcuts), list(cut.ripcuts)"),
              "(1, 'Cut', 0.0, 0, [])");
}

TEST_F(RiplistTest, RefusesToBeMadeTwiceOrFromNothing) {
    // Objects made with __new__ alone never had __init__ run, so they have no Riplist behind them.
    // Using one has to end in a Python error.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"host.riplist.__init__('x')", "TypeError: Calling __init__() manually on a Riplist is not supported"},
        {"g = host.riplist.rips\ng.__init__(host.riplist)",
         "TypeError: Calling __init__() manually on a RipGroup is not supported"},
        {"sonabelle.RipcutGroup().__init__()", "TypeError: Calling __init__() manually on a RipcutGroup is not supported"},
        {"sonabelle.RipGroup(sonabelle.Riplist.__new__(sonabelle.Riplist))",
         "ValueError: " + WithCommandFailureSuffix("Riplist not set")},
        {"sonabelle.Riplist.__new__(sonabelle.Riplist).rips", "RuntimeError: Riplist not found - a new riplist may have been created or loaded"},
        {"len(sonabelle.RipGroup.__new__(sonabelle.RipGroup))", Missing("RipGroup is from a missing Riplist (1)")},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(Run(code), expected) << code;
}

// Inserting in front of a loop's position keeps it on the same next Rip;
// removing the Rip just returned skips nothing, however it goes.
TEST_F(RiplistTest, LoopsStayOnTheirNextRipWhateverIsInsertedOrRemoved) {
    // new_rip puts Inserted at index 1, behind the current entry Song. The loop has just returned
    // Second from index 1, which moves to 2, so its next position must go from 2 to 3; otherwise
    // Second would be seen twice.
    EXPECT_EQ(Run("seen = []\n"
                  "for r in host.riplist.rips:\n"
                  "    seen.append(r.name)\n"
                  "    if r.name == 'Second':\n        host.riplist.new_rip('Inserted')\n"
                  "result = seen"),
              "['Song', 'Second', 'Shelved', 'Fourth']");
    ASSERT_EQ(ripList().Count(), 5);
    EXPECT_EQ(Text16ToUtf8(ripList().entries[1].name), "Inserted") << "after the current entry";

    struct Case {
        const char* removes;
        const char* how;
    };
    // The cases build on each other: the list shrinks from five entries to four, three and two.
    // None of the removed Rips is the last one at its turn, so each loop still has something to
    // return after the removal.
    for (const Case& c : {Case{"Inserted", "remove"}, Case{"Shelved", "remove"}, Case{"Second", "delete"}}) {
        // `gone` keeps the object of the removed Rip alive past the loop, so its truth value can
        // be asked. The slice holds the names seen after the removed one.
        const std::string loop = std::string("seen = []\n"
                                             "for r in host.riplist.rips:\n"
                                             "    seen.append(r.name)\n"
                                             "    if r.name == '") +
                                 c.removes + "':\n        r." + c.how + "()\n        gone = r\n"
                                 "result = seen[seen.index('" + c.removes + "') + 1:], bool(gone)";
        const int32_t before = ripList().Count();
        const std::string answer = Run(loop);
        EXPECT_EQ(ripList().Count(), before - 1) << c.removes;
        // The answer is the repr of a pair, so a missing Rip shows as "False)" at its end. An
        // empty list in it would mean that the loop stopped at the removal.
        EXPECT_NE(answer.find("False)"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("[]"), std::string::npos) << c.removes << " " << c.how << ": " << answer;
    }
    EXPECT_EQ(Run("result = [r.name for r in host.riplist.rips]"), "['Song', 'Fourth']");
    EXPECT_FALSE(std::filesystem::exists(RipsFolder() / "Second.rip")) << "delete takes the file";
}

TEST_F(RiplistTest, RipcutLoopsFollowInsertionsAndEndWhenTheRipGoes) {
    // The new RipCut lands at index 0 and pushes Cut to 1. The loop's next position becomes 2,
    // which equals the new length, so it ends after Cut without ever showing Front.
    EXPECT_EQ(Run("song = next(iter(host.riplist.rips))\n"
                  "seen = []\n"
                  "for c in song.ripcuts:\n"
                  "    seen.append(c.name)\n"
                  "    if len(seen) == 1:\n        calls.insert_cut(0)\n"
                  "result = seen, len(song.ripcuts)"),
              "(['Cut'], 2)");
    // The first pass removes the Rip that owns the group. The loop's next step then raises instead
    // of ending quietly.
    EXPECT_EQ(Run("song = next(iter(host.riplist.rips))\n"
                  "for c in song.ripcuts:\n    song.remove()\n"),
              "RuntimeError: RipcutGroup is from a missing Rip");
}

// --- Notifications --------------------------------------------------------

TEST_F(RiplistTest, ObjectsFollowUnloadsRemovalsAndAReplacedRiplist) {
    // Unloaded but still listed: the object loads its Rip again on use.
    EXPECT_EQ(Run("host.keep = list(host.riplist.rips)\nresult = host.keep[1].name"), "'Second'");
    ASSERT_TRUE(UnloadRipListEntry(1, false));
    EXPECT_EQ(Run("result = host.keep[1].name, bool(host.keep[1])"), "('Second', True)");
    EXPECT_TRUE(ripList().entries[1].IsLoaded());

    // Removed by the RipList code (the pop-up menu's removal), loaded or not,
    // with or without its tracks: the objects are missing.
    ASSERT_TRUE(RemoveRipListEntry(2, false, true));
    // Index 2 went first, so index 1 still means Second here. Song and Fourth remain, which are
    // the first and last of the four kept objects.
    ASSERT_TRUE(RemoveRipListEntry(1, true, true));
    EXPECT_EQ(Run("result = [bool(r) for r in host.keep]"), "[True, False, False, True]");

    // Another RipList: old Riplists, groups and Rips are missing.
    ASSERT_TRUE(SaveRipList(nullptr));
    Text16 other[kPathCapacity];
    // Saves the two remaining entries under a second name. Loading that file later gives a list
    // with the same length of 2 but a new Riplist object.
    ASSERT_TRUE(SaveRipList(Text16FromUtf8(other, kPathCapacity, (RipListsFolder() / "Other.riplist").string())));
    // The kept tuple holds the Riplist at 0, two separate groups at 1 and 2, and at 3 an iterator
    // over the second group that is already one step in. The old objects are thus tried both
    // unused and halfway through a loop.
    EXPECT_EQ(Run("old = host.riplist\nhost.keep = old, old.rips, old.rips\nit = iter(host.keep[2])\nnext(it)\n"
                  "host.keep += (it,)\nhost.load_riplist('Other.riplist')\n"),
              "");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"host.keep[0].rips", "RuntimeError: Riplist not found - a new riplist may have been created or loaded"},
        {"host.keep[0].new_rip('x')", "RuntimeError: Riplist not found - a new riplist may have been created or loaded"},
        {"iter(host.keep[1])",
         "RuntimeError: RipGroup is from a missing Riplist - has another Riplist been loaded?"},
        {"next(host.keep[3])",
         "RuntimeError: RipGroup is from a missing Riplist - has another Riplist been loaded?"},
        {"result = host.keep[0] is host.riplist, len(host.riplist.rips)", "(False, 2)"},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(Run(code), expected) << code;
}

// A RipcutGroup whose Rip has no entry answers its error, not SystemError.
TEST_F(RiplistTest, TheLengthOfARipcutGroupWithoutItsEntryRaisesItsOwnError) {
    EXPECT_EQ(Run("host.keep = next(iter(host.riplist.rips)).ripcuts\nresult = len(host.keep)"), "1");
    // The field is changed directly and no notice is sent, so the kept group cannot know in
    // advance. It finds out when it looks for the entry.
    ripList().entries[0].track = -1;  // the Rip's track belongs to no entry
    // Python raises SystemError itself if a length function reports failure without setting an
    // exception, so the error has to be set before the failure is returned.
    EXPECT_EQ(Run("len(host.keep)"), Missing("Rip not found (3)"));
    EXPECT_EQ(Run("for c in host.keep:\n    pass"), Missing("Rip not found"));
    ripList().entries[0].track = song_;
}

// A thread adding entries while a script loops: the loop sees every Rip it
// had once, in order, and nothing races.
TEST_F(RiplistTest, ABackgroundThreadAddingRipsLeavesALoopOnItsRips) {
    // The flag outlives a single test run, so it is reset before the thread starts; a repeated run
    // would otherwise begin adding at once.
    startAdding = false;
    std::thread adder([] {
        while (!startAdding.load()) std::this_thread::yield();
        // The pauses spread the 20 additions over at least 6 milliseconds, while the loop sleeps 1
        // millisecond per Rip, so that the two overlap.
        for (int i = 0; i < 20; ++i) {
            Text16 path[kPathCapacity];
            Text16FromUtf8(path, kPathCapacity, "/nowhere/track " + std::to_string(i) + ".wav");
            AddRipListEntry(path, true, true, true);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // The originals are listed before the thread is let go, so no added Rip can be among them.
    // Added Rips that the loop reaches leave no trace in `seen`. The `is` test also requires the
    // loop to return the same object for a Rip as the first listing did.
    EXPECT_EQ(Run("import time\n"
                  "originals = list(host.riplist.rips)\n"
                  "seen = []\n"
                  "calls.start_adding()\n"
                  "for r in host.riplist.rips:\n"
                  "    time.sleep(0.001)\n"
                  "    seen += [i for i, o in enumerate(originals) if o is r]\n"
                  "result = seen"),
              "[0, 1, 2, 3]");
    // The join comes before the count, so all additions are done: 4 + 20 = 24. A std::thread
    // destroyed while still joinable would end the program.
    adder.join();
    EXPECT_EQ(ripList().Count(), 24);
}

// --- New and added Rips ----------------------------------------------------

TEST_F(RiplistTest, NewAndAddedRipsNeverReplaceAFile) {
    // A Rip file of the Rips folder that no entry lists, and a RipScript's
    // own Rip of the same name.
    const std::filesystem::path taken = RipsFolder() / "Taken.rip";
    std::filesystem::copy_file(RipsFolder() / "Second.rip", taken);
    const std::string takenBytes = ReadBytes(taken);
    std::filesystem::create_directories(RipScriptsFolder() / "Adder");
    std::filesystem::copy_file(RipsFolder() / "Second.rip", RipScriptsFolder() / "Adder" / "Taken.rip");

    // No entry is called Taken, but the file exists, so the name moves on to Taken 2. The script's
    // Rip below finds both names in use and becomes Taken 3.
    EXPECT_EQ(Run("result = host.riplist.new_rip('Taken').name"), "'Taken 2'");
    EXPECT_TRUE(std::filesystem::exists(RipsFolder() / "Taken 2.rip"));
    EXPECT_EQ(RunRipScriptBody("Adder", "    document_calls.result = sonabelle.riplist.add_rip(file='Taken.rip').name\n"),
              "'Taken 3'");
    EXPECT_EQ(ReadBytes(taken), takenBytes);
    // Both Taken files are copies of Second.rip, so the bytes of the first also serve to check the
    // copy of the script's own.
    EXPECT_EQ(ReadBytes(RipsFolder() / "Taken 3.rip"), takenBytes) << "the script's Rip copied";
    // This refers into the list's entries and is used up before add_rip below makes the list grow.
    const RipListEntry& added = ripList().entries.back();
    ASSERT_TRUE(added.IsLoaded());
    EXPECT_EQ(UndoSteps(added.track), 1) << "its notes come out with one undo";
    EXPECT_EQ(Run("result = host.riplist.add_rip('" + taken.string() + "').name"), "'Taken'")
        << "a path is added where it is";
    EXPECT_EQ(ReadBytes(taken), takenBytes);
    // Four entries from SetUp plus the new Rip, the script's Rip and the one added by path.
    EXPECT_EQ(ripList().Count(), 7);
}

TEST_F(RiplistTest, NewAndAddedRipsRaiseTheirErrorsAndChangeNothing) {
    WriteFile(RipScriptsFolder() / "Tool" / "Broken.rip", "not a Rip");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"new_rip('')", "RuntimeError: A valid file name must be specified."},
        {"add_rip('')", "RuntimeError: A valid file name must be specified."},
        {"add_rip('Nowhere.rip')", "FileNotFoundError: Rip could not be added - file does not exist"},
        {"add_rip('/no/such/folder/Nowhere.rip')", "FileNotFoundError: Rip could not be added - file does not exist"},
        {"add_rip(5)", "TypeError: add_rip() argument 1 must be str, not int"},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(Run("host.riplist." + call), expected) << call;
    // The script catches the error itself and passes on its text, since RunRipScriptBody expects a
    // run that reports no error.
    EXPECT_EQ(RunRipScriptBody("Lookup", "    try:\n        sonabelle.riplist.add_rip('Shelved.rip')\n"
                                         "    except FileNotFoundError as e:\n        document_calls.result = str(e)\n"),
              "'Rip could not be added - file does not exist'")
        << "a relative name is looked up in the RipScript's folder only";
    EXPECT_EQ(ripList().Count(), 4);

    // Refuses every new entry from here to the end of the test; TearDown puts the saved calls
    // back.
    ripCreationCalls().AppendEntry = [] { return false; };
    EXPECT_EQ(Run("host.riplist.new_rip('Refused')"), "RuntimeError: Rip could not be created");
    EXPECT_EQ(ripList().Count(), 4);
    EXPECT_EQ(Run("host.riplist.add_rip('" + (RipScriptsFolder() / "Tool" / "Broken.rip").string() + "')"),
              "RuntimeError: Rip could not be loaded");
}

// --- The road of one RipScript ----------------------------------------------

TEST_F(RiplistTest, ARipScriptRenamesARipAndAddsANoteThatOneUndoTakesBack) {
    const int32_t notesBefore = Notes(song_).count;
    // The rename goes to Second and the note to Song, so the undo at the end concerns Song's track
    // alone. Setting result to None gives RunRipScriptBody a value to read.
    RunRipScriptBody("Road", "    rips = list(sonabelle.riplist.rips)\n"
                             "    rips[1].name = 'Renamed'\n"
                             "    rips[0].add_note(3.0, 0.5)\n"
                             "    document_calls.result = None\n");
    ASSERT_EQ(Notes(song_).count, notesBefore + 1);
    ASSERT_TRUE(SaveRipList(nullptr));
    const std::string file = ReadBytes(RipListsFolder() / "Open.riplist");
    const std::u16string renamed = u"Renamed";
    // The name may stand in the file as single bytes or as 16-bit units. This is the second form,
    // 7 units in 14 bytes, and either one passes.
    const std::string asUnits(reinterpret_cast<const char*>(renamed.data()), renamed.size() * 2);
    EXPECT_TRUE(file.find("Renamed") != std::string::npos || file.find(asUnits) != std::string::npos);
    // Undo takes no track, so Song's track is made the current one first.
    trackStore().current = song_;
    Undo(false);
    EXPECT_EQ(Notes(song_).count, notesBefore);
}

}  // namespace
