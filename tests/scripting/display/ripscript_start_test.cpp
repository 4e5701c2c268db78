// RipScripts started and stopped with the Tk root and their windows, and
// the interface's hold on the document while Tk waits for events.

#include "../script_document_fixture.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/install_audio_hooks.h"
#include "audio/panes_hooks.h"
#include "audio/playback_commands.h"
#include "document/document_state.h"
#include "document/panes_hooks.h"
#include "document/track_timing.h"
#include "document/undo_modes.h"
#include "interaction/view_menu_dispatch.h"
#include "interaction/view_menus.h"
#include "os/audio_output_devices.h"
#include "os/main_thread_posts.h"
#include "os/memory_sink.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;
using namespace std::chrono_literals;

// Gives each test a Tk root and an empty RipScripts menu. The menu and the repeat index are
// globals that starting a script can change, so they are reset on both sides of a test.
class RipScriptStartTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        ViewMenus[kRipScriptsMenu] = ViewMenu{};
        // The assignment above clears the whole record, so the kind has to be filled in again.
        ViewMenus[kRipScriptsMenu].kind = kRipScriptsMenu;
        // -1 means that no menu item is remembered for repeating.
        RepeatMenuIndex = -1;
    }
    void TearDown() override {
        ViewMenus[kRipScriptsMenu] = ViewMenu{};
        RepeatMenuIndex = -1;
        ScriptDocumentTest::TearDown();
    }

    static int32_t Id(const SBRipScript* script) { return static_cast<int32_t>(script->id); }

    // Takes the script lock, which evaluating Python needs, and imports `document_calls`. Scripts
    // leave their results as attributes of that module, so they can be read here after the script
    // has ended.
    static std::string Calls(const std::string& code) {
        ScriptLock lock;
        return EvaluatePython("import document_calls\n" + code, {});
    }

    RecordedEditorCalls editor_;
};

// The text ends inside `ripscript()`, so a test can go on with lines indented by four spaces, or
// start new module-level functions without indentation. The window is kept in a module global so
// that it can be reached through the module later.
const std::string kWindowScript =
    "from sonabelle import Window\n"
    "import tkinter\n"
    "def ripscript():\n"
    "    global window\n"
    "    window = Window(sonabelle_tk=tkinter._get_default_root(), sonabelle_script_name=__name__)\n";

TEST_F(RipScriptStartTest, AStartMakesTheTkRootRunsTheScriptAndRemembersItForRepeat) {
    SBRipScript* tool = AddRipScript("tool", "def ripscript():\n    import document_calls\n    document_calls.ran = 'tool'\n");
    SBRipScript* nested = AddRipScript("nested", "def ripscript():\n    raise ValueError('no')\n");
    ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    // The title takes index 0, so Tool is entry 1 and Folder entry 2; `selected` is compared with
    // these positions below. A script's menu command is 1100 plus its id.
    AddMenuItem(menu, u"RipScripts", kMenuTitleEntry);
    AddMenuItem(menu, u"Tool", 1100 + Id(tool));
    ViewMenu* folder = NewViewSubmenu(u"Folder");
    AddMenuItem(menu, u"Folder", 1000, folder);
    AddMenuItem(*folder, u"Nested", 1100 + Id(nested));

    StartRipScript(Id(tool), false);
    EXPECT_NE(TkRoot(), nullptr);
    EXPECT_EQ(Calls("result = document_calls.ran"), "'tool'");
    EXPECT_EQ(tool->state, RipScriptRunState::Idle) << "its code returned and nothing keeps it";
    EXPECT_EQ(RepeatMenuIndex, -1) << "not asked to remember it";

    StartRipScript(Id(tool), true);
    EXPECT_EQ(RepeatMenuIndex, kRipScriptsMenu);
    EXPECT_EQ(menu.selected, 1);

    StartRipScript(Id(nested), true);
    EXPECT_EQ(menu.selected, 1) << "a failed run is not remembered";
    // The failed run remembered nothing, so the command is passed in directly to test an item
    // inside a submenu. Both levels must be marked: the item in its folder and the folder in the
    // main menu.
    EXPECT_TRUE(RememberRipScriptForRepeat(1100 + Id(nested)));
    EXPECT_EQ(folder->selected, 1);
    EXPECT_EQ(menu.selected, 2) << "the folder of the submenu item";
    // 1099 lies just below the first script command, so it matches no script and is refused.
    EXPECT_FALSE(RememberRipScriptForRepeat(1099));
}

TEST_F(RipScriptStartTest, AQueuedScriptStartsWhenTheRunningOneGivesTheDocumentBack) {
    // The second script is queued while the first one is still running, and `queue` reports that
    // it was accepted.
    SBRipScript* first = AddRipScript("first", "def ripscript():\n    import document_calls\n"
                                               "    document_calls.queued = document_calls.queue('second')\n");
    SBRipScript* second = AddRipScript("second", "def ripscript():\n    import document_calls\n"
                                                 "    document_calls.second_ran = True\n");
    StartRipScript(Id(first), false);
    // Nothing else is run in between, so the queued script must have started and finished before
    // `StartRipScript` returned.
    EXPECT_EQ(Calls("result = document_calls.queued, document_calls.second_ran"), "(True, True)");
    EXPECT_EQ(second->state, RipScriptRunState::Idle);
}

TEST_F(RipScriptStartTest, AStopDestroysTheScriptsWindowsAndReportsTheirErrors) {
    // `Failing` really destroys its window before it raises, so the test can demand both that the
    // window is gone and that the error is reported.
    SBRipScript* keeper = AddRipScript("keeper", kWindowScript +
                                                     "    class Failing(Window):\n"
                                                     "        def destroy(self):\n"
                                                     "            super().destroy()\n"
                                                     "            raise RuntimeError('destroy went wrong')\n"
                                                     "    global failing\n"
                                                     "    failing = Failing(sonabelle_tk=tkinter._get_default_root(),"
                                                     " sonabelle_script_name='keeper')\n");
    StartRipScript(Id(keeper), false);
    // One window comes from the shared script text and one from `Failing`.
    ASSERT_EQ(keeper->windows.size(), 2u);
    EXPECT_EQ(keeper->state, RipScriptRunState::Running) << "its windows keep it running";
    EXPECT_TRUE(IsRipScriptCommandRunning(1100 + Id(keeper)));

    StopRipScript(Id(keeper));
    EXPECT_EQ(keeper->state, RipScriptRunState::Idle);
    EXPECT_TRUE(keeper->windows.empty());
    // The windows are asked through Tk itself, since an empty list in the record alone would not
    // prove that they were destroyed.
    EXPECT_EQ(Calls("import sys\nm = sys.modules['keeper.run']\n"
                    "result = bool(m.window.winfo_exists()), bool(m.failing.winfo_exists())"),
              "(False, False)");
    // `rfind` with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest of it open.
    ASSERT_EQ(editor_.editorErrors.size(), 1u);
    EXPECT_EQ(editor_.editorErrors[0].message.rfind(u"RipScript 'keeper' has terminated.\n\ndestroy went wrong.", 0),
              0u);
}

// While the first script's window is destroyed, code of the second script
// fails; its report stops the second script in the middle of the walk that
// stops them all.
TEST_F(RipScriptStartTest, ScriptsStoppedWhileTheyAreAllStoppedAreFoundAgain) {
    // `add='+'` keeps the handlers already bound to the window's destruction; without it they
    // would be replaced. The handler belongs to the second script's module.
    SBRipScript* first = AddRipScript("first", kWindowScript +
                                                   "    import importlib\n"
                                                   "    window.bind('<Destroy>', importlib.import_module("
                                                   "'second.run').schedule, add='+')\n");
    // `schedule` runs while the first window is being destroyed and only queues `explode`, which
    // raises once Tk runs its idle work. The error then comes from the second script's own code
    // and not from the first one's.
    SBRipScript* second = AddRipScript("second", kWindowScript +
                                                     "def explode():\n"
                                                     "    raise RuntimeError('second went wrong')\n"
                                                     "def schedule(event):\n"
                                                     "    tkinter._get_default_root().after_idle(explode)\n");
    // The second script starts first, so its module is already loaded when the first script
    // imports it to bind `schedule`.
    StartRipScript(Id(second), false);
    StartRipScript(Id(first), false);
    ASSERT_EQ(first->state, RipScriptRunState::Running);
    ASSERT_EQ(second->state, RipScriptRunState::Running);

    StopRipScripts();
    EXPECT_EQ(first->state, RipScriptRunState::Idle);
    EXPECT_EQ(second->state, RipScriptRunState::Idle);
    EXPECT_TRUE(first->windows.empty());
    EXPECT_TRUE(second->windows.empty());
    // The second script is stopped by its own error during the walk, and this must be reported
    // once.
    ASSERT_EQ(editor_.editorErrors.size(), 1u);
    EXPECT_EQ(editor_.editorErrors[0].message.rfind(u"RipScript 'second' has terminated.", 0), 0u);
}

// The interface holds the document between events, but not while Tk waits
// for one: mix playback renders its timeline on every buffer, and a
// background task gets the document at once.
TEST_F(RipScriptStartTest, TheDocumentIsFreeWhileTheMainLoopWaits) {
    // The hooks and the thread's function are lambdas without captures, so what they share has to
    // be static. The counters are atomic because the test and the puller thread both use them.
    static std::atomic<int> renders{0};
    static std::atomic<int> grantedHolds{0};
    static std::shared_ptr<MemorySink> sink;
    static std::thread puller;
    // Statics keep their values if the test is repeated in the same process, so they start afresh
    // here.
    renders = 0;
    grantedHolds = 0;
    sink = std::make_shared<MemorySink>(2);
    InstallAudioHooks();
    // The timeline is a constant 1000, never zero, so a zero in the sink can only come from a
    // buffer that was not rendered. The fill covers frames times channels, as the samples are
    // interleaved.
    audio::panesHooks().RenderTimelineEffects = [](float* buffer, uint32_t first, uint32_t end, uint32_t channels,
                                                   int32_t) {
        ++renders;
        std::fill_n(buffer, static_cast<size_t>(end - first) * channels, 1000.0f);
    };
    document::panesHooks().IsTimelineActive = [] { return true; };
    // Both lengths describe the same timeline: 10 seconds over 1250 frames is 8 ms a frame, or 64
    // samples at 8000 Hz.
    document::panesHooks().GetTimelineDuration = [] { return 10.0f; };
    document::panesHooks().GetTimelineDurationFrames = [](int32_t) { return 1250; };
    TrackRecord& track = trackStore().records[song_];
    track.waveFormat.sampleRate = 8000;
    track.waveFormat.channels = 2;
    track.waveFormat.bitsPerSample = 16;
    SetAnalysisFrameTiming(song_);
    // Playback gets a device that writes into the sink, so the test decides when a buffer is asked
    // for by calling `Pull`.
    SetOutputDeviceFactory([](const AudioStreamFormat&) { return sink->MakeDevice(); });
    documentState().view.playbackMode = kPlaybackModeWhole;
    ASSERT_TRUE(StartPlayback(false, nullptr, false, true, false, false, 0.0f, -1.0f));
    // Starting playback may already have rendered, so only what comes after this point is counted.
    const int rendersBefore = renders;

    // Once the loop waits, a task plays twenty buffers and takes the
    // document as a background task does.
    static PyMethodDef startTask = {
        "start_task",
        [](PyObject*, PyObject*) -> PyObject* {
            puller = std::thread([] {
                // The thread is started from inside a Tk callback. The pause lets that callback
                // return and the main loop go back to waiting.
                std::this_thread::sleep_for(50ms);
                for (int i = 0; i < 20; ++i) {
                    sink->Pull(512);
                    // A timeout of 0 makes this a single try without waiting, and 0 as the result
                    // means the lock was taken. Only then may it be released.
                    if (LockMutexTimed(&DocumentLock, 0) == 0) {
                        ++grantedHolds;
                        UnlockMutex(&DocumentLock);
                    }
                    std::this_thread::sleep_for(5ms);
                }
            });
            Py_RETURN_NONE;
        },
        METH_NOARGS, nullptr};
    {
        ScriptLock lock;
        PyObject* start = PyCFunction_New(&startTask, nullptr);
        // The task starts after 20 ms and the loop ends after 600 ms. The pauses of the thread add
        // up to 50 + 20 × 5 = 150 ms, so it has ample time to finish while the loop still waits.
        EvaluatePython("root.after(20, start)\nroot.after(600, root.quit)\n", {{"root", TkRoot()}, {"start", start}});
        Py_DECREF(start);
    }
    RunTkMainLoop();
    // The thread must have ended before its counters and the sink are read.
    puller.join();

    EXPECT_EQ(grantedHolds, 20);
    // This is only a lower bound, because renders need not match the pulled buffers one to one.
    EXPECT_GE(renders - rendersBefore, 10);
    const std::vector<int16_t> samples = sink->Samples();
    // Twenty buffers of 512 frames in two channels are 20480 samples. Without this check, an empty
    // sink would pass the search for zeros.
    ASSERT_GE(samples.size(), 20u * 512 * 2);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), int16_t{0}), 0) << "no buffer was silent";

    // Playback ends and its posted work is run while the sink and the hooks still exist; they are
    // let go only afterwards.
    DestroyWavePlayback();
    RunPostedWork();
    SetOutputDeviceFactory(nullptr);
    sink.reset();
    audio::panesHooks() = {};
}

}  // namespace
