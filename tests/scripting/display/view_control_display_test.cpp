// A RipScript that controls the main view, from its start to the end of its
// run: its press binding takes the view's presses, another script taking
// the control defers its ControlEnded binding, and its run ends once
// neither a window nor a binding keeps it.

#include "../script_document_fixture.h"

#include "shell/tk_host.h"
#include "view/scripting_hooks.h"

namespace {

using namespace script_test;

class ViewControlDisplayTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
    }

    static std::string Python(const std::string& code) {
        ScriptLock lock;
        return EvaluatePython("import sys, tkinter\nroot = tkinter._get_default_root()\n" + code, {});
    }

    // The errors reported to the editor, one text.
    std::string Errors() const {
        std::string text;
        for (const auto& error : editor_.editorErrors) text += Text16ToUtf8(error.message.c_str()) + "\n";
        return text;
    }

    RecordedEditorCalls editor_;
};

// A run file's `sonabelle` is the host once the file is imported.
const std::string kController =
    "import tkinter\n"
    "import document_calls\n"
    "from sonabelle import Window\n"
    "presses = []\n"
    "ended = []\n"
    "def press(event):\n"
    "    presses.append((event.num, view.has_control, document_calls.state()))\n"
    "    return 'break'\n"
    "def control_ended(event):\n"
    "    ended.append((view.has_control, document_calls.state()))\n"
    "def ripscript():\n"
    "    global view, window\n"
    "    view = sonabelle.current_view\n"
    "    view.take_control()\n"
    "    view.bind('<Button-1>', press)\n"
    "    view.bind('<ControlEnded>', control_ended)\n"
    "    window = Window(sonabelle_tk=tkinter._get_default_root(), sonabelle_script_name=__name__)\n";

const std::string kTaker =
    "import sys\n"
    "def ripscript():\n"
    "    global ended_during\n"
    "    sonabelle.current_view.take_control()\n"
    "    ended_during = list(sys.modules['controller.run'].ended)\n";

TEST_F(ViewControlDisplayTest, AControllingScriptFromItsFirstBindingToTheEndOfItsRun) {
    SBRipScript* controller = AddRipScript("controller", kController);
    SBRipScript* taker = AddRipScript("taker", kTaker);
    const int32_t id = static_cast<int32_t>(controller->id);

    StartRipScript(id, false);
    ASSERT_EQ(controller->state, RipScriptRunState::Running) << "its bindings and window keep it after ripscript()";
    EXPECT_EQ(ViewControlOwner, id);
    EXPECT_EQ(controller->bindings.size(), 2u);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(controller->windows.size(), 1u);

    // The view offers a left press between events, with no access open.
    ASSERT_EQ(DocumentAccessDepth, 0);
    EXPECT_TRUE(view::scriptingHooks().DispatchMouseBinding(true, 1, 0, 0)) << "the function answered 'break'";
    const std::string running = std::to_string(static_cast<int>(RipScriptRunState::Running));
    EXPECT_EQ(Python("result = sys.modules['controller.run'].presses"), "[(1, True, " + running + ")]")
        << "inside its own access, holding the control";
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(DocumentAccessDepth, 0);

    // The second script takes the control: the first's ControlEnded
    // function runs only when the second's access ends.
    StartRipScript(static_cast<int32_t>(taker->id), false);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(Python("result = sys.modules['taker.run'].ended_during"), "[]");
    EXPECT_EQ(Python("result = sys.modules['controller.run'].ended"), "[(False, " + running + ")]");
    EXPECT_NE(ViewControlOwner, id);
    EXPECT_FALSE(view::scriptingHooks().DispatchMouseBinding(true, 1, 0, 0)) << "presses no longer reach it";
    EXPECT_EQ(controller->state, RipScriptRunState::Running) << "its ControlEnded binding keeps it";

    Python("sys.modules['controller.run'].window.destroy()\nroot.update()");
    EXPECT_EQ(controller->windows[0].window, nullptr) << "the closed window is forgotten";
    EXPECT_EQ(controller->state, RipScriptRunState::Running) << "its bindings still keep it";
    EXPECT_EQ(RunAs(controller, "import sys\nsys.modules['controller.run'].view.unbind('<All>')\nresult = 1"), "1");
    EXPECT_EQ(controller->state, RipScriptRunState::Idle) << "nothing keeps it any longer";
    EXPECT_TRUE(controller->bindings.empty());
}

}  // namespace
