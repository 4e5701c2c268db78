// The host object's members as RipScripts call them: loading and creating
// RipLists, the cached Riplist, the progress message and the Escape poll,
// passing messages, queuing RipScripts, the store page and the main view;
// and the map that gives one Rip one script object.

#include "script_document_fixture.h"
#include "script_stand_in_types.h"
#include "../view/fake_view_clock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>

#include "document/rip_list_file.h"
#include "interaction/help_links.h"
#include "interaction/progress_message.h"
#include "platform/key_state.h"
#include "platform/process_spawn.h"
#include "scripting/rip_wrappers.h"
#include "scripting/script_host.h"
#include "shell/script_error_texts.h"
#include "view/frame_pacing.h"
#include "view/panes_hooks.h"

namespace {

using namespace script_test;

class ScriptHostTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        riplists_ = StandIn(ScriptKind::Riplist);
        savedFrame_ = ForceProgressFrame;
        // The hook is global. It does nothing during a test, and TearDown puts the saved one back.
        ForceProgressFrame = [](bool) {};
        script_ = AddRipScript("Tool", "def ripscript():\n    pass\n");
        openList_ = RipListsFolder() / "Open.riplist";
        // The open list gets its path first; the save without a path then writes the file there.
        // Later tests compare against this path to see whether the open list was switched.
        Text16FromUtf8(ripList().path, kRipPathCapacity, openList_.string());
        ASSERT_TRUE(SaveRipList(nullptr));
    }
    void TearDown() override {
        // Ends a progress message that a test may have left showing, so it does not reach the next
        // one.
        ProgressEnd();
        ForceProgressFrame = savedFrame_;
        {
            // The lock is held for this block only, just long enough to drop the Python reference.
            ScriptLock lock;
            SonabelleScriptFields* fields = HostFields(ScriptHostObject());
            Py_CLEAR(fields->riplist);  // made by the stand-in, which goes now
        }
        std::filesystem::remove_all(RipListsFolder());
        ScriptDocumentTest::TearDown();
    }

    // Runs the code as the fixture's own script, so host calls are made on behalf of "Tool".
    std::string Run(const std::string& code) { return RunAs(script_, code); }

    static std::unique_ptr<StandInKind> StandIn(ScriptKind kind) {
        ScriptLock lock;  // the first use readies its type
        return std::make_unique<StandInKind>(kind);
    }

    // A RipList file of the open list's entries at the path.
    static void WriteRipListFile(const std::filesystem::path& file) {
        // Writing to a given path leaves the open list where it is: the tests still find
        // Open.riplist as its path afterwards. A failing assertion returns from this helper only,
        // not from the test that called it.
        Text16 path[kPathCapacity];
        ASSERT_TRUE(SaveRipList(Text16FromUtf8(path, kPathCapacity, file.string())));
    }

    // The second Rip is modified and its file cannot be written.
    static void MakeUnsaveableRip() {
        // The folder in this path does not exist, so writing the Rip fails. Marking it modified
        // makes it matter, because switching RipLists has to save it first.
        Text16FromUtf8(ripList().entries[1].path, kRipPathCapacity,
                       (RipsFolder() / "missing folder" / "Second.rip").string());
        SetRipListEntryModified(1, 1);
    }

    void (*savedFrame_)(bool) = nullptr;
    SBRipScript* script_ = nullptr;
    std::filesystem::path openList_;
    // Keeps the arguments of each object made in calls, counts validity checks in checks, and lets
    // a test make those checks fail through checkPasses.
    std::unique_ptr<StandInKind> riplists_;
};

// --- RipLists -----------------------------------------------------------------

TEST_F(ScriptHostTest, LoadRiplistSwitchesToANamedFileAndCachesItsRiplist) {
    const std::filesystem::path other = RipListsFolder() / "Other.riplist";
    // Outside the RipLists folder, so it can be found only by its full path.
    const std::filesystem::path elsewhere = Home() / "elsewhere" / "Third.riplist";
    WriteRipListFile(other);
    std::filesystem::create_directories(elsewhere.parent_path());
    WriteRipListFile(elsewhere);

    // A name alone is looked up in the RipLists folder; the Riplist gets the
    // script's own text.
    EXPECT_EQ(Run("made = host.load_riplist('Other.riplist')\nresult = host.riplist is made"), "True");
    EXPECT_EQ(Name(ripList().path), other.string());
    EXPECT_EQ(riplists_->calls, std::vector<std::string>{"('Other.riplist',)"});
    // A path from the root is used as it stands.
    EXPECT_EQ(Run("made = host.load_riplist(file='" + elsewhere.string() + "')\nresult = host.riplist is made"),
              "True");
    EXPECT_EQ(Name(ripList().path), elsewhere.string());
    EXPECT_EQ(riplists_->calls.back(), "('" + elsewhere.string() + "',)");
    // Both files were written from the open list, so the loaded one shows the same three names.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Song", "Second", "Shelved"}));
}

// The error a script gets from code that raises, and whether the cached
// Riplist is the one it had before: "('<Type>: <text>', True)".
const char* const kKeepsTheCache =
    "kept = host.riplist\n"
    "try:\n"
    "    attempt()\n"
    "    result = 'no error'\n"
    "except Exception as error:\n"
    "    result = (type(error).__name__ + ': ' + str(error), host.riplist is kept)\n";

TEST_F(ScriptHostTest, LoadRiplistRefusesWhatItCannotLoadAndChangesNothing) {
    // A socket exists but cannot be opened as a file.
    const std::filesystem::path socketPath = RipListsFolder() / "Socket.riplist";
    // Binding creates the file in the folder, and nothing needs to listen on it.
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array; snprintf ends the text within it and cuts a path that would
    // not fit.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    WriteRipListFile(RipListsFolder() / "Other.riplist");

    struct Case {
        std::string file;
        // Null where the refusal needs no preparation.
        void (*prepare)();
        std::string error;
    };
    // The case that makes a Rip unsaveable stands last, because its change stays in force until
    // the checks after the loop.
    const Case cases[] = {
        {"dir/", nullptr, "RuntimeError: A valid file name must be specified."},
        {"Missing.riplist", nullptr, "FileNotFoundError: Riplist could not be loaded - file does not exist"},
        {"Socket.riplist", nullptr, "FileNotFoundError: Riplist could not be loaded - file cannot be opened"},
        // A modified Rip that cannot be saved keeps the open RipList.
        {"Other.riplist", MakeUnsaveableRip, "RuntimeError: Riplist could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.prepare != nullptr) c.prepare();
        // The shared text calls attempt(), so the definition has to come before it. It reads
        // host.riplist first and compares afterwards, which proves that a refused load keeps the
        // very same object.
        EXPECT_EQ(Run("def attempt():\n    host.load_riplist('" + c.file + "')\n" + kKeepsTheCache),
                  "('" + c.error + "', True)");
        EXPECT_EQ(Name(ripList().path), openList_.string());
        EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Song", "Second", "Shelved"}));
    }
    // The refusal must not drop the mark, or the unsaved change would be forgotten.
    EXPECT_TRUE(IsRipListEntryModified(1));
    // Four scripts read host.riplist, but only the first read makes an object; a refused load must
    // not make another.
    EXPECT_EQ(riplists_->calls.size(), 1u) << "only the cached Riplist was made";
    close(socketFd);
}

TEST_F(ScriptHostTest, NewRiplistTakesTheNextFreeNameOrRefusesAndChangesNothing) {
    // Creating a RipList leaves the open one, so it too depends on saving the modified Rip.
    MakeUnsaveableRip();
    EXPECT_EQ(Run("def attempt():\n    host.new_riplist('Fresh')\n" + std::string(kKeepsTheCache)),
              "('RuntimeError: Riplist could not be created', True)");
    EXPECT_EQ(Name(ripList().path), openList_.string());
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Song", "Second", "Shelved"}));
    // The refusal comes without an empty file left in the folder.
    EXPECT_FALSE(std::filesystem::exists(RipListsFolder() / "Fresh.riplist"));

    // "Open.riplist" is the open list's file.
    Text16FromUtf8(ripList().entries[1].path, kRipPathCapacity, (RipsFolder() / "Second.rip").string());
    // With the path repaired the modified Rip can be saved, and the switch goes through. The name
    // "Open" is taken, so the new file becomes "Open 2.riplist".
    EXPECT_EQ(Run("made = host.new_riplist(file='Open')\nresult = host.riplist is made"), "True");
    const std::string next = (RipListsFolder() / "Open 2.riplist").string();
    EXPECT_EQ(Name(ripList().path), next);
    // Here the Riplist gets the full path of the file, as the script's "Open" is not the name that
    // was used. Loading passes on the script's own text instead.
    EXPECT_EQ(riplists_->calls.back(), "('" + next + "',)");
    EXPECT_TRUE(EntryNames().empty());
}

TEST_F(ScriptHostTest, TheRiplistAttributeIsCachedWhileItsCheckPasses) {
    // Both reads happen in one script; the second must return the object the first one made.
    EXPECT_EQ(Run("first = host.riplist\nresult = first is host.riplist"), "True");
    EXPECT_EQ(riplists_->calls, std::vector<std::string>{"('" + openList_.string() + "',)"});
    // A cached object is not handed out on trust: the second read asks it whether it still stands
    // for the open RipList.
    EXPECT_GE(riplists_->checks, 1);

    // A cached object that no longer stands for the open RipList is replaced
    // by one of the open RipList's path, its error cleared.
    riplists_->checkPasses = false;
    EXPECT_EQ(Run("result = host.riplist is not None"), "True");
    // Exactly one replacement is made, and the failed check does not reach the script as an error.
    EXPECT_EQ(riplists_->calls.size(), 2u);
    EXPECT_EQ(riplists_->calls[1], riplists_->calls[0]);
}

// --- The progress message, passing messages, the store and the view ----------

TEST_F(ScriptHostTest, InteractShowsProgressRefusesBadArgumentsAndPollsEscape) {
    // Forced frames reach the quit question; the quitting answer keeps them
    // from composing anything.
    static int frames = 0;
    // The counter is static because the hook below captures nothing; the reset matters when the
    // test is repeated in one process.
    frames = 0;
    const auto savedQuit = view::panesHooks().QuitFlag;
    // Counts the question, then answers true through the comma operator.
    view::panesHooks().QuitFlag = [] { return ++frames, true; };
    ViewReadyFlag = true;
    FakeViewClock clock;
    // The outermost end of an access ends the progress message: the calls
    // run inside an access of the script that stays open.
    const int32_t id = static_cast<int32_t>(script_->id);
    // Without this outer access each Run would be the outermost one and take the message away at
    // its end, before the overlay could be looked at.
    const DocumentAccessHold outer = BeginDocumentAccess(id, nullptr, false);

    struct Case {
        std::string call;
        std::string result;
        // -1 stands for no percentage, as before the first progress and after the message has
        // ended.
        int32_t percent;     // afterwards
        std::string text;    // the start of the shown text
        int32_t frames;      // forced so far
    };
    const std::string message = "TypeError: Only one 'message' can be supplied";
    // The order matters, since percentage, text and frame count carry over. 0.5 shows 50 with its
    // message, 0.254 becomes 25 under the same message, and 1 ends it and forces the one frame
    // counted. The refused calls after that change nothing, and a negative progress is accepted
    // without showing any.
    const Case cases[] = {
        {"host.interact('Only a message')", "True", -1, "", 0},
        {"host.interact(0.5, message='Working')", "True", 50, "Working", 0},
        {"host.interact(0.254)", "True", 25, "Working", 0},
        {"host.interact(progress=1)", "True", -1, "", 1},
        {"host.interact(0.3, 0.4)", "TypeError: Only one 'progress' can be supplied", -1, "", 1},
        {"host.interact(0.3, progress=0.4)", "TypeError: Only one 'progress' can be supplied", -1, "", 1},
        {"host.interact('a', 'b')", message, -1, "", 1},
        {"host.interact('a', message='b')", message, -1, "", 1},
        {"host.interact([0.5])", "TypeError: Argument must be a string or a number", -1, "", 1},
        {"host.interact(float('nan'))", "ValueError: 'progress' must be a finite number", -1, "", 1},
        {"host.interact(progress=float('inf'))", "ValueError: 'progress' must be a finite number", -1, "", 1},
        {"host.interact(-0.5)", "True", -1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A step of one second, so that a call is not passed over for following the previous one
        // too closely.
        FakeViewClock::AdvanceCs(100);  // past the pacing of percentages and frames
        EXPECT_EQ(Run("result = " + c.call), c.result);
        EXPECT_EQ(progressOverlay().percent, c.percent);
        // Compares only the beginning, as the overlay may add to the message. An empty expectation
        // accepts whatever is shown.
        EXPECT_EQ(Text16ToUtf8(progressOverlay().text.data()).substr(0, c.text.size()), c.text);
        EXPECT_EQ(frames, c.frames);
    }
    // The outer access ends here, and the Escape check below runs in an access of its own.
    EndDocumentAccess(id, outer, false, false);

    KeyMapState keys;
    keys.SetVirtualKeyDown(kKeyEscape, true);
    // The source is a pointer to a local object, so it has to be taken back before the test
    // returns.
    SetKeyStateSource(&keys);
    // False is how a script learns that Escape is held down; the calls above answered True.
    EXPECT_EQ(Run("result = host.interact()"), "False");
    SetKeyStateSource(nullptr);
    ViewReadyFlag = false;
    view::panesHooks().QuitFlag = savedQuit;
}

TEST_F(ScriptHostTest, PopUpHandsTheMessageAndDurationToTheCompanion) {
    struct Case {
        std::string call;
        std::string result;
    };
    // Positional arguments are told apart by type: a number is the duration and a string the
    // message, in either order. The duration defaults to 2.0 and arrives as a float, so 3 becomes
    // 3.0. A list is passed on unchanged when named as the message.
    const Case cases[] = {
        {"host.pop_up('Done')", "(None, [(True, 2.0, 'Done')])"},
        {"host.pop_up(0.5, 'Done')", "(None, [(True, 0.5, 'Done')])"},
        {"host.pop_up(message=[1, 2], duration=3)", "(None, [(True, 3.0, [1, 2])])"},
        {"host.pop_up(4)", "TypeError: 'message' must be supplied"},
        {"host.pop_up('a', 1, duration=2)", "TypeError: Only one 'duration' can be supplied"},
        {"host.pop_up('a', message='b')", "TypeError: Only one 'message' can be supplied"},
        {"host.pop_up(None)", "TypeError: Argument must be a string or a number"},
        {"host.pop_up('a', float('inf'))", "ValueError: 'duration' must be a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The companion function is swapped for one that records its arguments, the host reduced
        // to whether it is this very one. The finally clause puts the function back even when the
        // call raises, since the module is shared with later scripts.
        EXPECT_EQ(Run("shown = []\n"
                      "saved = sonabelle._pop_up\n"
                      "sonabelle._pop_up = lambda h, d, m: shown.append((h is host, d, m))\n"
                      "try:\n"
                      "    result = (" + c.call + ", shown)\n"
                      "finally:\n"
                      "    sonabelle._pop_up = saved\n"),
                  c.result);
    }
}

TEST_F(ScriptHostTest, RunRipScriptQueuesOnlyIdleScriptsThatExist) {
    SBRipScript* other = AddRipScript("Other", "def ripscript():\n    pass\n");
    EXPECT_EQ(Run("result = host.run_ripscript('Nobody')"), "False");
    // Set by hand, so that the script asks for itself while it counts as running.
    script_->state = RipScriptRunState::Running;
    // The running script stays running rather than queued.
    EXPECT_EQ(Run("result = host.run_ripscript(name='Tool'), calls.state()"), "(True, 2)");
    // The script exists and is idle, but was not named, so it must not be queued along the way.
    EXPECT_EQ(other->state, RipScriptRunState::Idle);
    EXPECT_EQ(Run("result = host.run_ripscript(5)"), "TypeError: run_ripscript() argument 1 must be str, not int");
}

// The recording spawner captures nothing, so it reaches its list through this function. The list
// outlives a single test and is cleared before use.
std::vector<std::vector<std::string>>& SpawnedPrograms() {
    static std::vector<std::vector<std::string>> spawned;
    return spawned;
}

TEST_F(ScriptHostTest, TheStorePageOpensOnlyWithTheMakersSite) {
    EXPECT_EQ(RipScriptStoreAddress(u"https://example.test", 12), u"https://example.test/ripscripts/?ripscript_id=12");

    SpawnedPrograms().clear();
    // Records the command line and answers -1, as a failed start would, so no program is launched
    // by the test.
    const ProgramSpawner saved = SetProgramSpawner([](const std::vector<std::string>& argv) -> pid_t {
        SpawnedPrograms().push_back(argv);
        return -1;
    });
    ASSERT_TRUE(kMakerSite.empty()) << "this build has no site";
    EXPECT_EQ(Run("result = host.open_ripscript_store(ripscript_id=12)"), "None");
    EXPECT_TRUE(SpawnedPrograms().empty());
    // Checks only that the text begins with the error type, leaving the wording that follows open.
    EXPECT_EQ(Run("result = host.open_ripscript_store('12')").rfind("TypeError: ", 0), 0u);
    SetProgramSpawner(saved);
}

TEST_F(ScriptHostTest, CurrentViewIsMadeThroughTheViewRow) {
    EXPECT_EQ(Run("result = host.current_view == sonabelle.View(0)"), "True");
    const std::unique_ptr<StandInKind> views = StandIn(ScriptKind::View);
    EXPECT_EQ(Run("result = repr(type(host.current_view))"), "\"<class 'standin.View'>\"");
    EXPECT_EQ(views->calls, std::vector<std::string>{"(0,)"});
}

TEST_F(ScriptHostTest, AHostMadeWithoutItsInitialisationCannotBeUsed) {
    // Calling __new__ alone gives an object whose initialisation never ran. The nine uses are
    // collected as lambdas so that each can fail separately, and equal messages fall together in
    // the set, leaving one. An exception of another type is not caught and fails the test.
    EXPECT_EQ(Run("bare = type(host).__new__(type(host))\n"
                  "uses = [lambda: bare.add_tk_window(), lambda: bare.load_riplist('x'),\n"
                  "        lambda: bare.new_riplist('x'), lambda: bare.interact(), lambda: bare.pop_up('x'),\n"
                  "        lambda: bare.run_ripscript('x'), lambda: bare.open_ripscript_store(1),\n"
                  "        lambda: bare.riplist, lambda: bare.current_view]\n"
                  "errors = set()\n"
                  "for use in uses:\n"
                  "    try:\n"
                  "        use()\n"
                  "    except RuntimeError as error:\n"
                  "        errors.add(str(error))\n"
                  "result = sorted(errors), len(uses)"),
              "(['" + WithSupportSuffix("Sonabelle object not found") + "'], 9)");
}

// --- The Rip wrapper map ---------------------------------------------------------

class RipWrapperMapTest : public ::testing::Test {
protected:
    // These tests need the interpreter only, without a RipList or a script.
    void SetUp() override { ASSERT_TRUE(EnsureRuntime()); }
};

TEST_F(RipWrapperMapTest, OneLiveObjectPerKeyWhileScriptsHoldIt) {
    ScriptLock lock;
    StandInKind rips(ScriptKind::Rip);
    // The first argument is the key. All three are passed on to the Rip type when an object has to
    // be made.
    PyObject* first = GetOrCreateRipWrapper(7, 2, 0.5);
    ASSERT_NE(first, nullptr);
    // The key already has a live object, so the other arguments are ignored and nothing is made.
    PyObject* again = GetOrCreateRipWrapper(7, 3, 0.0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(rips.calls, std::vector<std::string>{"(7, 2, 0.5)"});
    Py_DECREF(again);
    // Both calls gave the caller a reference of its own. The map itself keeps none, so the second
    // release ends the object and with it the entry.
    Py_DECREF(first);  // the object dies with its last holder

    EXPECT_EQ(RipWrapperFor(7), nullptr);
    PyObject* fresh = GetOrCreateRipWrapper(7, 4, 0.0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(rips.calls.size(), 2u);

    // A second object of the key takes the entry over.
    PyObject* replacement = rips.Make(Py_None, 0);
    ASSERT_TRUE(EnterRipWrapper(7, replacement));
    // A lookup also returns a reference the caller must release; the release below accepts null in
    // case the lookup failed.
    PyObject* found = RipWrapperFor(7);
    EXPECT_EQ(found, replacement);
    Py_XDECREF(found);
    // The displaced object is still alive when the replacement goes. Once both are released, the
    // key must lead to nothing.
    Py_DECREF(replacement);
    Py_DECREF(fresh);
    EXPECT_EQ(RipWrapperFor(7), nullptr);
}

TEST_F(RipWrapperMapTest, TheWalkFindsEachObjectAgainAfterEveryVisit) {
    ScriptLock lock;
    StandInKind rips(ScriptKind::Rip);
    std::map<uint32_t, PyObject*> held;
    // The test holds the sole reference to each object, so clearing a slot of held ends that
    // object at once.
    for (const uint32_t key : {1u, 2u, 3u}) held[key] = GetOrCreateRipWrapper(key, 0, 0.0);
    std::vector<uint32_t> visited;
    VisitLiveRipWrappers([&](uint32_t key, PyObject* rip) {
        visited.push_back(key);
        EXPECT_EQ(rip, held[key]);
        // Object 2 dies while the walk stands at 1. A walk over pointers gathered in advance would
        // then visit a dead object; this one must skip to 3.
        if (key == 1) Py_CLEAR(held[2]);  // a visit lets another Rip object die
    });
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 3}));
    Py_XDECREF(held[1]);
    // Key 2 needs no release, as its slot was cleared during the walk.
    Py_XDECREF(held[3]);
}

TEST(RipWrapperMapDeathTest, WithoutTheHostNothingIsMade) {
    // In this style the child process starts the test program anew and runs just this test, so an
    // interpreter started by earlier tests is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no host the lookups answer null, entering a wrapper answers true without doing
    // anything, and the walk makes no visit. The child reports this through its exit code, and
    // _Exit ends it without running exit handlers.
    EXPECT_EXIT(
        {
            int visits = 0;
            VisitLiveRipWrappers([&](uint32_t, PyObject*) { ++visits; });
            const bool none = ScriptHostObject() == nullptr && RipWrapperFor(1) == nullptr &&
                              GetOrCreateRipWrapper(1, 0, 0.0) == nullptr && EnterRipWrapper(1, nullptr);
            std::_Exit(none && visits == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
