/*
 * Checks how a Python error raised by a RipScript is turned into text and where that text goes. A
 * test runs code that must fail, hands the pending error to the reporter, then reads the recorders
 * for the result. Without a record for the RipScript the report is an alert; once one has been
 * appended, it goes to the editor and the record's state becomes Failed. The run files written in
 * SetUp fix the line numbers and source lines that the expected texts quote.
 */
#include "script_test_runtime.h"

#include "scripting/ripscript_list.h"
#include "scripting/script_error_report.h"

namespace {

using namespace script_test;

class ScriptErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRuntime());
        WriteFile(RipScriptsFolder() / "failing" / "run.py",
                  "def ripscript():\n"
                  "    helper()\n"
                  "\n"
                  "def helper():\n"
                  "    raise ValueError('bad value')\n");
        // The unfinished parameter list fails while the module is being imported, so the error
        // comes before any function of the script can run.
        WriteFile(RipScriptsFolder() / "broken" / "run.py", "def ripscript(:\n    pass\n");
        // The flag is global; clearing it here lets a test that finds it true attribute that to
        // its own report.
        ScriptErrorReported = false;
    }

    // A record left behind would send the next test's error to the editor instead of an alert.
    void TearDown() override { FreeRipScriptRecords(); }

    // Runs the code and reports the error it raises for the RipScript.
    void RunAndReport(const std::string& code, const Text16* folderName) {
        // Held across both the run and the report, because the raised error stays pending in
        // Python's thread state until the reporter takes it.
        ScriptLock lock;
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* ran = PyRun_String(code.c_str(), Py_file_input, globals, globals);
        ASSERT_EQ(ran, nullptr) << "the code raised nothing";
        ReportScriptError(folderName, 0);
        // The reporter has to consume the error; one left pending would disturb later Python
        // calls.
        EXPECT_FALSE(PyErr_Occurred());
        Py_DECREF(globals);
    }

    RecordedAlerts alerts_;
    RecordedEditorCalls calls_;
};

TEST_F(ScriptErrorReportTest, ErrorInARipScriptNamesItsPlaceAndCalls) {
    RunAndReport("import importlib\nimportlib.import_module('failing.run').ripscript()\n", u"failing");
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    const AlertRequest& shown = alerts_.Requests()[0];
    EXPECT_EQ(shown.message, u"RipScript 'failing' has terminated.");
    EXPECT_EQ(shown.informativeText,
              u"bad value. (ValueError)\n\n"
              u"Check line 5 of 'run.py':\n\n"
              u"raise ValueError('bad value')\n\n"
              u"[run.py, line 5 : raise ValueError('bad value')]\n"
              u"[run.py, line 2 : helper()]");
    EXPECT_TRUE(ScriptErrorReported);
}

TEST_F(ScriptErrorReportTest, SyntaxErrorMarksTheColumn) {
    RunAndReport("import importlib\nimportlib.import_module('broken.run')\n", u"broken");
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    const std::u16string& details = alerts_.Requests()[0].informativeText;
    EXPECT_EQ(details.rfind(u"invalid syntax. (SyntaxError)\n\nCheck line 1 of 'run.py':\n\n", 0), 0u) << U16ToUtf8(details);
    // The mark goes in front of the offending character: 14 characters precede the colon, so it
    // lands between the parenthesis and the colon.
    EXPECT_NE(details.find(u"def ripscript(<<<:"), std::u16string::npos) << U16ToUtf8(details);
    EXPECT_TRUE(details.ends_with(u"<<<:\n\nrun.py, line 1 : def ripscript(:")) << U16ToUtf8(details);
}

TEST_F(ScriptErrorReportTest, ExistingRipScriptShowsTheErrorInTheEditor) {
    SBRipScript* failing = AppendRipScript(NewRipScriptRecord(u"failing"));
    // Differs from the failing script only in case, and must stay Idle: folder names are matched
    // case-sensitively.
    SBRipScript* other = AppendRipScript(NewRipScriptRecord(u"Failing"));
    RunAndReport("import importlib\nimportlib.import_module('failing.run').ripscript()\n", u"failing");
    EXPECT_TRUE(alerts_.Requests().empty());
    ASSERT_EQ(calls_.editorErrors.size(), 1u);
    const auto& error = calls_.editorErrors[0];
    EXPECT_EQ(error.file, Utf8ToU16((RipScriptsFolder() / "failing" / "run.py").string()));
    EXPECT_EQ(error.line, 4);
    EXPECT_FALSE(error.indentation);
    EXPECT_EQ(error.message.rfind(u"RipScript 'failing' has terminated.\n\nbad value. (ValueError)", 0), 0u);
    EXPECT_EQ(error.message.find(u"Check line"), std::u16string::npos);
    EXPECT_EQ(failing->state, RipScriptRunState::Failed);
    EXPECT_EQ(other->state, RipScriptRunState::Idle);
}

TEST_F(ScriptErrorReportTest, ErrorOutsideRipScriptsNeedsNoLocation) {
    RunAndReport("raise KeyError('x')\n", nullptr);
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    // With no folder name the error itself becomes the message. The quotes belong to it, since
    // Python prints a KeyError's key as its repr.
    EXPECT_EQ(alerts_.Requests()[0].message, u"'x'. (KeyError)");
    EXPECT_TRUE(alerts_.Requests()[0].informativeText.empty());
}

TEST_F(ScriptErrorReportTest, FailureWithoutAnErrorAsksForHelp) {
    ReportScriptFailure(6, u"failing", 0);
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_EQ(alerts_.Requests()[0].message, u"RipScript 'failing' has terminated due to an unknown error (code 6).");
    EXPECT_EQ(alerts_.Requests()[0].informativeText,
              u"Please contact support@sonabelle.app if this continues to occur.");
    EXPECT_TRUE(ScriptErrorReported);
}

TEST_F(ScriptErrorReportTest, PathsAreShortenedToTheRipScriptOrTheRipScriptsFolder) {
    const std::u16string folder = Utf8ToU16(RipScriptsFolder().string());
    EXPECT_EQ(ScriptRelativePath(folder + u"/tool/run.py", u"tool"), u"run.py");
    // Only the named script's own folder is cut off entirely; a file of another RipScript keeps
    // its folder name, and a path outside stays whole.
    EXPECT_EQ(ScriptRelativePath(folder + u"/other/lib.py", u"tool"), u"other/lib.py");
    EXPECT_EQ(ScriptRelativePath(u"/usr/lib/x.py", u"tool"), u"/usr/lib/x.py");
}

}  // namespace
