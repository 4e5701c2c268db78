/*
 * Checks the embedded Python interpreter: its search path and isolation, the types and host object
 * of the sonabelle module, name completion, and how a failed start is reported. Tests on the
 * ScriptRuntimeTest fixture use the runtime that EnsureRuntime provides, so what one of them
 * leaves in it, such as a search path entry, can be seen by those after it. The two start tests
 * need a fresh interpreter with other resources and run it in a child process. That child reports
 * back through its exit code and its stderr text.
 */
#include "script_test_runtime.h"

#include <algorithm>

#include "scripting/script_autocomplete.h"
#include "scripting/script_module.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;

class ScriptRuntimeTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test calls into an
    // interpreter that did not start.
    void SetUp() override { ASSERT_TRUE(EnsureRuntime()); }
};

TEST_F(ScriptRuntimeTest, ModuleSearchPathIsExactlyTheFixedList) {
    const std::string ripScripts = RipScriptsFolder().string();
    const std::string library = "/usr/lib/python" + std::to_string(PY_MAJOR_VERSION) + "." +
                                std::to_string(PY_MINOR_VERSION);
    // The text is compared whole, so an additional, absent or reordered folder fails. The test
    // that adds the demo folder to sys.path comes further down; after it this list would no longer
    // match.
    const std::string expected = "['" + (Home() / "resources" / "python").string() + "', '" + library +
                                 "/lib-dynload', '" + library + "', '" +
                                 (Home() / "resources" / "completion").string() + "', '" + ripScripts + "', '" +
                                 ripScripts + "/']";
    EXPECT_EQ(RunPython("import sys\nresult = sys.path"), expected);
}

TEST_F(ScriptRuntimeTest, InterpreterIsIsolatedFromTheUserAndSiteCustomisation) {
    // Python imports sitecustomize from its site module, so with site left out neither may appear
    // in sys.modules.
    EXPECT_EQ(RunPython("import sys\nresult = (sys.flags.isolated, 'site' in sys.modules,"
                        " 'sitecustomize' in sys.modules, sys.executable)"),
              "(1, False, False, '/usr/bin/python" + std::to_string(PY_MAJOR_VERSION) + "." +
                  std::to_string(PY_MINOR_VERSION) + "')");
    EXPECT_FALSE(fs::exists(Home() / "sitecustomize-ran"));
}

TEST_F(ScriptRuntimeTest, ModuleAddsThe21TypesInOrder) {
    // A module's dictionary keeps insertion order, so the list shows the order in which the types
    // were added. The __module__ test leaves out types that come from elsewhere.
    EXPECT_EQ(RunPython("result = [name for name, value in vars(sonabelle).items()"
                        " if isinstance(value, type) and value.__module__ == 'sonabelle']"),
              "['Sonabelle', 'Rip', 'Note', 'Iterator', 'Slice', 'NoteGroup', 'TimeRange', 'Bar', "
              "'IndexedRange', 'BarRange', 'View', 'Riplist', 'RipGroup', 'RipcutGroup', 'Harmonic', "
              "'Layer', 'LayerSlice', 'SliceRange', 'HarmonicGroup', 'LayerGroup', 'LayerSliceGroup']");
    EXPECT_EQ(RunPython("result = sonabelle.LayerSliceGroup.__qualname__, str(sonabelle.Rip)"),
              "('LayerSliceGroup', \"<class 'sonabelle.Rip'>\")");
    EXPECT_EQ(ScriptTypeRow(ScriptKind::LayerSliceGroup).name, std::string("LayerSliceGroup"));
}

TEST_F(ScriptRuntimeTest, HostObjectIsTheOneSonabelleInstanceAndKeepsUserAttributes) {
    EXPECT_EQ(RunPython("result = type(host).__name__, isinstance(host, sonabelle.Sonabelle)"),
              "('Sonabelle', True)");
    EXPECT_EQ(RunPython("host.__init__()"),
              "TypeError: Calling __init__() manually on Sonabelle is not supported");
    // rfind with position 0 matches at the start of the text and nowhere else. The rest of the
    // message is Python's own wording and is left open.
    EXPECT_EQ(RunPython("class Mine(sonabelle.Sonabelle): pass").rfind("TypeError", 0), 0u);
    EXPECT_EQ(RunPython("host.counter = 3\nhost.counter += 1\nresult = host.counter"), "4");
    // Deletes what the previous call set, so this also shows that attributes on the host last from
    // one run to the next.
    EXPECT_EQ(RunPython("del host.counter\nresult = host.counter"),
              "AttributeError: 'sonabelle' object has no attribute 'counter'");
    EXPECT_EQ(RunPython("del host.never_set"), "AttributeError: 'sonabelle' object has no attribute 'never_set'");
    EXPECT_EQ(RunPython("del host.__doc__"), "AttributeError: A sonabelle's __doc__ cannot be deleted");
    // getattr falls back to its default for AttributeError alone; another exception type would
    // come through.
    EXPECT_EQ(RunPython("result = getattr(host, 'missing', 'default')"), "'default'");
}

TEST_F(ScriptRuntimeTest, RipScriptsFolderIsAddedToTheModulePathOnce) {
    ScriptLock lock;
    EXPECT_TRUE(AddScriptSearchPath(u"demo"));
    // The second call also reports success, although the folder is already listed and is not added
    // again.
    EXPECT_TRUE(AddScriptSearchPath(u"demo"));
    EXPECT_EQ(RunPython("import sys\nresult = sys.path.count('" + (RipScriptsFolder() / "demo").string() + "')"),
              "1");
}

// The completion engine is not on the interpreter's path here: start-up
// went on without it, and completion answers nothing without counting that
// as a failure (two failures would switch it off with a message).
TEST_F(ScriptRuntimeTest, CompletionWithoutTheEngineAnswersNothingAndStaysOn) {
    RecordedAlerts alerts;
    EXPECT_EQ(RunPython("result = sonabelle._create_jedi_environment()"), "None");
    // Three calls are one more than the two failures that would switch completion off. Both
    // outputs start with values the call has to overwrite, -1 with 0 and the text with null.
    for (int call = 0; call < 3; ++call) {
        int32_t typed = -1;
        const char* details = "unchanged";
        EXPECT_EQ(ScriptAutoComplete("impor", 1, 5, &typed, &details), nullptr);
        EXPECT_EQ(typed, 0);
        EXPECT_EQ(details, nullptr);
    }
    EXPECT_TRUE(alerts.Requests().empty());
}

// The resources' completion folder holds Debian's completion engine and
// nothing else: the one way past the interpreter's isolation.
TEST(ScriptCompletionFolderTest, HoldsOnlyTheCompletionEngine) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(SONABELLE_SOURCE_DIR) / "resources" / "completion")) {
        names.push_back(entry.path().filename().string());
        EXPECT_TRUE(fs::exists(entry.path() / "__init__.py")) << entry.path() << ": python3-jedi and python3-parso";
    }
    // The directory iterator gives no fixed order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"jedi", "parso"}));
}

// A start whose resources hold the completion engine: completion answers the
// members of a list for a short script, through the bridge and through the
// module's function. Run in a child process, which starts its own
// interpreter.
TEST(ScriptRuntimeStartTest, CompletionAnswersTheNamesOfAShortScript) {
    // In this style the child runs the test program anew instead of continuing from a fork, so it
    // does not inherit an interpreter that is already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The cursor is at column 13, the end of "x = []; x.app" (8 + 5 characters). The 3 in the
    // expected text is the length of the typed "app". _Exit runs no destructors, so the child
    // removes its temporary home itself before leaving.
    EXPECT_EXIT(
        {
            const fs::path home = MakeTemporaryHome(true, true);
            const bool started = StartScriptRuntime();
            int32_t typed = 0;
            const char* details = nullptr;
            const char* list = ScriptAutoComplete("x = []; x.app", 1, 13, &typed, &details);
            const std::string candidates = list != nullptr ? list : "";
            std::string direct;
            {
                ScriptLock lock;
                direct = EvaluatePython("result = sonabelle._autocompletions(sonabelle._create_jedi_environment(),"
                                        " 'x = []; x.app', 1, 13)",
                                        {{"sonabelle", ScriptModuleObject()}});
            }
            std::fprintf(stderr, "[%s] %d [%s] %s\n", candidates.c_str(), typed, details ? details : "", direct.c_str());
            fs::remove_all(home);
            std::_Exit(started ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[append\\(…\\)\\] 3 \\[def append\\] \\(3, 'append\\(…\\)', 'def append'\\)");
}

TEST_F(ScriptRuntimeTest, TkinterIsImportedWithTheProgramsNameAsArgv) {
    EXPECT_NE(TkinterModule(), nullptr);
    EXPECT_EQ(RunPython("import sys\nresult = sys.argv"), "'Sonabelle'");
}

// A start whose resources folder lacks the companion code: run in a child
// process, which starts its own interpreter.
TEST(ScriptRuntimeStartTest, MissingCompanionCodeFailsTheStartWithMessage3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the start failed, the module and host objects are both null,
    // the error flag is set and exactly one alert came up. The alert's two texts go to stderr, one
    // per line, for the pattern below.
    EXPECT_EXIT(
        {
            const fs::path home = MakeTemporaryHome(false);
            ScriptedAlertBackend alerts;
            InstallAlertBackend(&alerts);
            const bool started = StartScriptRuntime();
            for (const AlertRequest& request : alerts.Requests()) {
                std::fprintf(stderr, "%s\n%s\n", U16ToUtf8(request.message).c_str(),
                             U16ToUtf8(request.informativeText).c_str());
            }
            const bool cleared = ScriptModuleObject() == nullptr && ScriptHostObject() == nullptr;
            fs::remove_all(home);
            // _Exit: the child's interpreter is never finalised, which the
            // leak check at a normal exit would count against it.
            std::_Exit(!started && cleared && ScriptErrorReported && alerts.Requests().size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Python failed to initialise \\(3\\)\\.\nPlease try reinstalling Sonabelle or contact "
        "support@sonabelle.app if this continues to occur\\.");
}

}  // namespace
