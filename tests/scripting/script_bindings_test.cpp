// The event bindings of RipScripts: binding and unbinding, the view
// control, the dispatch of the view's and the undo store's events through
// the installed hook entries, and the Event objects bound functions get.

#include "script_document_fixture.h"

#include "../view/fake_view_clock.h"

#include <cstdio>

#include "document/scripting_hooks.h"
#include "document/undo_restore.h"
#include "editing/note_edit_scope.h"
#include "interaction/note_drag.h"
#include "interaction/pointer_hit.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_keys.h"
#include "platform/view_state.h"
#include "scripting/event_specs.h"
#include "scripting/script_bindings.h"
#include "scripting/script_key_events.h"
#include "shell/main_window.h"
#include "view/scripting_hooks.h"

namespace {

using namespace script_test;

// The calls a View object will make, for scripts under test: the module
// `binding_calls`, whose attribute `log` collects what bound functions saw.
namespace binding_calls {

// bind(view, text, function=None, add=False, id=0) -> (result, id)
PyObject* Bind(PyObject*, PyObject* args) {
    PyObject* view = nullptr;
    const char* text = nullptr;
    PyObject* function = Py_None;
    int add = 0;
    int id = 0;
    // The last three arguments are optional and keep the values set above when left out. The
    // format "p" stores a truth value into an int, so add must not be declared as a bool. The
    // objects are borrowed from the argument tuple and need no release here.
    if (!PyArg_ParseTuple(args, "Os|Opi", &view, &text, &function, &add, &id)) return nullptr;
    // Goes both ways: on the way in it selects one binding to remove, on the way out it holds the
    // id of the binding just made.
    int32_t bindId = id;
    // Python's None stands for no function and becomes a null pointer, which turns the call into
    // an unbind.
    const int32_t result = BindScriptEvent(view, text, function == Py_None ? nullptr : function, add != 0, &bindId);
    return Py_BuildValue("(ii)", result, bindId);
}

PyObject* TakeControl(PyObject*, PyObject*) { return PyBool_FromLong(TakeViewControl() ? 1 : 0); }

// end_control(deferred, id)
PyObject* EndControl(PyObject*, PyObject* args) {
    int deferred = 0;
    int id = -1;
    // Both arguments are required, so the initial values do not reach the call below; a parse
    // failure returns with Python's exception set.
    if (!PyArg_ParseTuple(args, "pi", &deferred, &id)) return nullptr;
    return PyBool_FromLong(EndScriptControl(deferred != 0, id) ? 1 : 0);
}

PyObject* StateOf(PyObject*, PyObject* id) {
    // The function is registered as METH_O, so the id arrives as the object itself and not inside
    // a tuple.
    const SBRipScript* record = FindRipScriptById(static_cast<int32_t>(PyLong_AsLong(id)));
    // An id without a record answers -1, so a script can tell it from a state.
    return PyLong_FromLong(record != nullptr ? static_cast<long>(record->state) : -1L);
}

PyObject* StopScript(PyObject*, PyObject*) {
    // Called from inside a bound function, -1 stops the script that function belongs to, which the
    // test of changes during a dispatch relies on.
    StopRipScript(-1);
    Py_RETURN_NONE;
}

PyObject* EndEdits(PyObject*, PyObject*) {
    EndNoteEdits(-1, -1);
    Py_RETURN_NONE;
}

PyObject* Running(PyObject*, PyObject*) { return PyBool_FromLong(IsBindingRunning() ? 1 : 0); }

// The row of nulls ends the table; Python reads the rows until it finds a null name.
PyMethodDef functions[] = {
    {"bind", Bind, METH_VARARGS, nullptr},
    {"take_control", TakeControl, METH_NOARGS, nullptr},
    {"end_control", EndControl, METH_VARARGS, nullptr},
    {"state_of", StateOf, METH_O, nullptr},
    {"stop_script", StopScript, METH_NOARGS, nullptr},
    {"end_edits", EndEdits, METH_NOARGS, nullptr},
    {"binding_running", Running, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells Python that the module keeps its state in globals. The definition has to be
// static because the module goes on pointing to it.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "binding_calls", nullptr, -1, functions,
                          nullptr, nullptr, nullptr, nullptr};

// Makes the module once per process and enters it in Python's table of loaded modules, where the
// import in the prelude finds it without a file. The table takes a reference of its own, so the
// static pointer keeps the one from the creation.
PyObject* Module() {
    static PyObject* module = nullptr;
    if (module == nullptr) {
        // The interpreter must be held before the first Python call; later calls just return the
        // pointer and do not need it.
        ScriptLock lock;
        module = PyModule_Create(&definition);
        PyDict_SetItemString(PyImport_GetModuleDict(), "binding_calls", module);
    }
    return module;
}

}  // namespace binding_calls

// Code run before every script's code: `b` the calls, `view` one shared
// view object, `log` the list the functions append to, and `record(tag,
// answer)` a function that logs its tag and answers.
constexpr const char* kPrelude =
    "import binding_calls as b\n"
    "if not hasattr(b, 'view'):\n"
    "    class View: pass\n"
    "    b.view = View()\n"
    "    b.log = []\n"
    "view, log = b.view, b.log\n"
    "def record(tag, answer=None):\n"
    "    def function(event):\n"
    "        log.append(tag)\n"
    "        return answer\n"
    "    return function\n";

class ScriptBindingsTest : public ScriptDocumentTest {
protected:
    // The module and its attributes outlive a single test. Emptying the log and dropping the
    // shared view here makes the next prelude create a new view, so nothing bound or logged by an
    // earlier test is seen.
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        binding_calls::Module();
        RunPython("import binding_calls as b\nb.log = []\nif hasattr(b, 'view'): del b.view\n");
    }

    // A RipScript as a run leaves it: Running.
    SBRipScript* Started(const std::string& folder) {
        SBRipScript* script = AddRipScript(folder, "def ripscript(): pass\n");
        // Set by hand, as the script's own function is not run. The tests can then watch the state
        // fall back to Idle when nothing keeps the script running.
        script->state = RipScriptRunState::Running;
        return script;
    }

    // Runs the code as the given script, or as no script for null. The answer is the text of
    // `result`, empty when the code sets none, or the text of the exception; setup code is
    // therefore compared with an empty string.
    static std::string In(const SBRipScript* script, const std::string& code) {
        return RunAs(script, std::string(kPrelude) + code);
    }

    // What the functions logged since the last call, emptied.
    static std::string TakeLog() {
        // The list is copied before the clear, since `result` would otherwise be the very list
        // that is emptied.
        return RunPython("import binding_calls as b\nresult = list(b.log)\nb.log.clear()\n");
    }

    static int32_t Id(const SBRipScript* script) { return static_cast<int32_t>(script->id); }

    RecordedEditorCalls editor_;
    FakeViewClock clock_;
};

// The results seen here are 0 for done, 1 without a current script, 2 for a text that names no
// event, 3 for binding a function to All, and 4 when an unbind finds nothing to remove.
TEST_F(ScriptBindingsTest, BindAndUnbindAnswerTheirResults) {
    EXPECT_EQ(In(nullptr, "result = b.bind(view, '<Motion>', record('m'))[0]"), "1") << "no current RipScript";
    SBRipScript* script = Started("binder");
    EXPECT_EQ(In(script, "result = [b.bind(view, t, f)[0] for t, f in [('<Nope>', record('n')), ('', record('e')),"
                         " ('<All>', record('a'))]]\n"
                         "result += [b.bind(view, '<KeyPress-q>')[0], b.bind(view, '<All>')[0]]\n"
                         "b.take_control()\n"
                         "b.bind(view, '<Motion>', record('m'))\n"),
              "[2, 2, 3, 4, 0]");

    // x2 is bound without add and takes the place of x1, then x3 is added beside it. With the
    // Motion binding from before that makes three, in the order Motion, x2, x3.
    const std::string added = In(script, "b.bind(view, '<KeyPress-x>', record('x1'))\n"
                                         "b.bind(view, '<KeyPress-x>', record('x2'))\n"
                                         "result = b.bind(view, '<KeyPress-x>', record('x3'), True)[1]\n");
    // The id answered to the script is that of the newest binding, which is put at the end.
    EXPECT_EQ(added, std::to_string(script->bindings.back().bindId));
    ASSERT_EQ(script->bindings.size(), 3u) << "a bind without add replaces, with add it adds";
    EXPECT_NE(script->bindings[1].bindId, script->bindings[2].bindId);
    // Goes through the installed hook and not the function itself, so a missing entry in the hook
    // table would show here.
    EXPECT_TRUE(view::scriptingHooks().DispatchKeyBinding(true, 'x', 0, 'x'));
    EXPECT_EQ(TakeLog(), "['x2', 'x3']");

    // The id of x3. Unbinding with it must leave x2 alone although both have the same view and
    // text.
    const int32_t second = script->bindings[2].bindId;
    EXPECT_EQ(In(script, "class Other: pass\n"
                         "result = [b.bind(Other(), '<KeyPress-x>')[0], b.bind(view, '<KeyPress-x>', None, False, " +
                             std::to_string(second) + ")[0]]\n"),
              "[4, 0]")
        << "another view object matches nothing; an id only its binding";
    ASSERT_EQ(script->bindings.size(), 2u);
    EXPECT_NE(script->bindings[1].bindId, second);

    EXPECT_EQ(In(script, "b.bind(view, '<Timer-250>', record('t'), True)\n"
                         "result = b.bind(view, '<Timer-250>')[0]\n"),
              "4")
        << "a Timer binding is only removed through All";
    // The Timer binding is still there after the refused unbind, next to Motion and x2.
    EXPECT_EQ(script->bindings.size(), 3u);
    EXPECT_EQ(In(script, "result = b.bind(view, '<All>')[0]"), "0");
    EXPECT_EQ(ViewControlOwner, -1) << "All ends the control";
    // A script stays Running for its bindings or the control, and All has just taken both away.
    EXPECT_EQ(script->state, RipScriptRunState::Idle) << "nothing kept it running";
}

// A click index of 0 is a single click and 1 a double one; a third click matches neither binding.
// Releases ignore the index, but their modifiers still have to fit: with modifier 2, releasing
// button 1 reaches the Control binding and not the plain one.
TEST_F(ScriptBindingsTest, PressesAndReleasesMatchButtonClicksAndModifiers) {
    SBRipScript* script = Started("pointer");
    // Button events go to the script holding the view control, so without taking it no case would
    // log anything.
    ASSERT_EQ(In(script, "b.take_control()\n"
                         "for text, tag in [('<Button-1>', 'b1'), ('<Double-Button-1>', 'd1'), ('<Shift-Button>', 's'),"
                         " ('<ButtonRelease-1>', 'r1'), ('<Control-ButtonRelease>', 'cr')]:\n"
                         "    b.bind(view, text, record(tag), True)\n"),
              "");
    struct Case {
        bool press;
        int32_t button, clickIndex, modifiers;
        const char* log;
    };
    const Case cases[] = {
        {true, 1, 0, 0, "['b1']"},   {true, 1, 1, 0, "['d1']"}, {true, 3, 0, 4, "['s']"},
        {true, 3, 0, 0, "[]"},       {true, 1, 2, 0, "[]"},     {false, 1, 1, 0, "['r1']"},
        {false, 3, 0, 2, "['cr']"},  {false, 1, 0, 2, "['cr']"}, {false, 3, 0, 0, "[]"},
    };
    for (const Case& test : cases) {
        const bool taken =
            view::scriptingHooks().DispatchMouseBinding(test.press, test.button, test.clickIndex, test.modifiers);
        EXPECT_EQ(TakeLog(), test.log) << test.press << " " << test.button << " " << test.clickIndex;
        // None of these functions hands the event on, so the dispatch reports it as taken exactly
        // when a function ran.
        EXPECT_EQ(taken, std::string(test.log) != "[]");
    }
}

// The event counts as taken when at least one called function did not answer to_sonabelle. Any
// other text is treated like no answer, apart from break, which also ends the walk through the
// script's bindings.
TEST_F(ScriptBindingsTest, ToSonabelleLeavesTheEventToTheEditorAndBreakEndsTheScriptsBindings) {
    SBRipScript* script = Started("answers");
    ASSERT_EQ(In(script, "b.take_control()\n"
                         "b.bind(view, '<Button-1>', record('editor too', 'to_sonabelle'), True)\n"
                         "b.bind(view, '<Button-1>', record('taken', 'other text'), True)\n"
                         "b.bind(view, '<Button-3>', record('stop', 'break'), True)\n"
                         "b.bind(view, '<Button-3>', record('never'), True)\n"
                         "b.bind(view, '<Button-2>', record('only editor', 'to_sonabelle'), True)\n"),
              "");
    // The first function hands the event on but the second does not, so it stays taken.
    EXPECT_TRUE(DispatchMouseBinding(true, 1, 0, 0));
    EXPECT_EQ(TakeLog(), "['editor too', 'taken']");
    EXPECT_TRUE(DispatchMouseBinding(true, 3, 0, 0));
    EXPECT_EQ(TakeLog(), "['stop']");
    // The sole binding for button 2 hands the event on, so the editor gets it.
    EXPECT_FALSE(DispatchMouseBinding(true, 2, 0, 0));
    EXPECT_EQ(TakeLog(), "['only editor']");
}

TEST_F(ScriptBindingsTest, KeyPressesAndReleasesMatchTheirRules) {
    SBRipScript* script = Started("keys");
    // The functions log the event's fields as well as their tag, so one comparison checks both the
    // matching and the translation of the key.
    ASSERT_EQ(In(script, "b.take_control()\n"
                         "def key(tag):\n"
                         "    def function(event):\n"
                         "        log.append((tag, event.type, event.char, event.keysym, event.keysym_num, "
                         "event.keycode, event.state))\n"
                         "    return function\n"
                         "for text, tag in [('a', 'a'), ('<Control-KeyPress-b>', 'ctrl b'), ('<KeyRelease>', 'any'),"
                         " ('<KeyRelease-Shift_L>', 'shift up'), ('<Shift-KeyRelease>', 'with shift'),"
                         " ('<KeyRelease-Escape>', 'escape up')]:\n"
                         "    b.bind(view, text, key(tag), True)\n"),
              "");
    EXPECT_TRUE(DispatchKeyBinding(true, 'a', 0, 'a'));
    EXPECT_EQ(TakeLog(), "[('a', 2, 'a', 'a', 97, 97, 0)]");
    // The text names a small b and the key arrives as a capital: letters match without regard to
    // case. The char stays 'B' while the keysym is 'b'. Modifier 2 of the dispatch reaches the
    // function as state 8.
    EXPECT_TRUE(view::scriptingHooks().DispatchKeyBinding(true, 'B', 2, 'B'));
    EXPECT_EQ(TakeLog(), "[('ctrl b', 2, 'B', 'b', 98, 66, 8)]");
    EXPECT_FALSE(DispatchKeyBinding(true, 'a', 4, 'a')) << "the modifiers of a press must be equal";
    // The modifiers given are 0, yet the binding with Shift fires too, because the released key is
    // counted as a Shift of its own. The event's state is 1 for the same reason.
    EXPECT_TRUE(DispatchKeyBinding(false, 5001, 0, 0)) << "a Shift_L release carries its own bit";
    EXPECT_EQ(TakeLog(), "[('shift up', 3, '', 'Shift_L', 65505, 50, 1), ('with shift', 3, '', 'Shift_L', 65505, 50, 1)]");
    // Escape reaches the binding that names it, but not the plain KeyRelease one bound as 'any'.
    EXPECT_TRUE(DispatchKeyBinding(false, 27, 0, 0));
    EXPECT_EQ(TakeLog(), "[('escape up', 3, '', 'Escape', 65307, 9, 0)]")
        << "a release without key or modifiers never fires";
    EXPECT_FALSE(DispatchKeyBinding(false, 'b', 0, 'b'));
}

TEST_F(ScriptBindingsTest, EscapeThatBreaksEndsTheDragAndUndoesTheOpenScopesEdits) {
    SBRipScript* script = Started("escape");
    const std::string key = std::to_string(Key(song_));
    // The function edits note 0, ends its edits and then answers break, so the dispatch meets
    // finished edits when it handles the break.
    ASSERT_EQ(In(script, "b.take_control()\n"
                         "def escape(event):\n"
                         "    calls.edit(" + key + ", 0)\n"
                         "    b.end_edits()\n"
                         "    return 'break'\n"
                         "b.bind(view, '<KeyPress-Escape>', escape)\n"),
              "");
    // The pass without a scope comes first and leaves its edit in the Rip, which is why the pitch
    // is read anew in each pass.
    for (const bool scopeOpen : {false, true}) {
        if (scopeOpen) {
            // Edits can be started just inside a document access. The access is closed again while
            // the scope stays active, which is the state the key press below must find.
            const DocumentAccessHold hold = BeginDocumentAccess(Id(script), nullptr, false);
            ASSERT_TRUE(StartNoteEdits(0, song_));
            EndDocumentAccess(Id(script), hold, false, false);
            ASSERT_EQ(noteEditScope().active, 1);
        }
        const float pitch = Notes(song_).notes[0].pitch;
        // The first pass leaves the mark set, so without this reset the second would pass even if
        // the drag were not cancelled.
        noteDrag().cancelled = 0;
        EXPECT_TRUE(DispatchKeyBinding(true, 27, 0, 0));
        EXPECT_EQ(noteDrag().cancelled, 1) << scopeOpen;
        // An edit raises the pitch by 1. Without an open scope the raised pitch stays; with one
        // the break takes it back to the value read above.
        EXPECT_EQ(Notes(song_).notes[0].pitch, scopeOpen ? pitch : pitch + 1.0f)
            << "the edits are undone only when a scope was open: " << scopeOpen;
    }
}

// No script takes the control here: Timer bindings fire without it.
TEST_F(ScriptBindingsTest, TimerBindingsFireByTheirIntervalAcrossTheClocksWrap) {
    SBRipScript* script = Started("timer");
    // The bindings are made 100 ms before the signed 32-bit clock overflows, so an elapsed time of
    // 100 is exactly the step from the largest to the smallest value. Comparing clock values
    // instead of their difference would fail from there on.
    FakeViewClock::Milliseconds() = 0x7fffffff - 99;
    // "break" of the first does not keep the second from firing.
    ASSERT_EQ(In(script, "b.bind(view, '<Timer>', record('tick', 'break'), True)\n"
                         "b.bind(view, '<Timer-250>', record('250'), True)\n"),
              "");
    // The plain Timer fires at each dispatch. The other waits for 250 ms since it last fired: 100
    // is too early, 250 fires, 400 is just 150 later, and 500 fires again.
    const std::pair<int32_t, const char*> ticks[] = {
        {100, "['tick']"}, {250, "['tick', '250']"}, {400, "['tick']"}, {500, "['tick', '250']"},
    };
    for (const auto& [elapsed, log] : ticks) {
        FakeViewClock::Milliseconds() = ClockBefore(elapsed, 100);  // 100 ms before the wrap plus elapsed
        view::scriptingHooks().DispatchTimerBindings();
        EXPECT_EQ(TakeLog(), log) << elapsed;
    }
}

// Both scripts bind the same events, and the tag each one sets before the shared code tells their
// entries in the log apart.
TEST_F(ScriptBindingsTest, ScriptsWithoutTheControlGetMotionTimerAndUndoOnly) {
    SBRipScript* holder = Started("holder");
    SBRipScript* other = Started("other");
    const std::string code =
        "def motion(event): log.append((tag, 'motion', event.type, event.has_control))\n"
        "for text in ['<Button-1>', '<KeyPress-a>', '<Timer>', '<Undo>']:\n"
        "    b.bind(view, text, record((tag, text)), True)\n"
        "b.bind(view, '<Motion>', motion, True)\n";
    ASSERT_EQ(In(holder, "tag = 'holder'\nb.take_control()\n" + code), "");
    // The two extra Motion bindings show that break ends the walk: 'stopped' is logged and 'never'
    // is not.
    ASSERT_EQ(In(other, "tag = 'other'\n" + code + "b.bind(view, '<Motion>', record('stopped', 'break'), True)\n"
                                                   "b.bind(view, '<Motion>', record('never'), True)\n"),
              "");
    // The dispatch is taken by the holder alone; the other script has the same bindings, but its
    // tag does not appear.
    EXPECT_TRUE(DispatchMouseBinding(true, 1, 0, 0));
    EXPECT_TRUE(DispatchKeyBinding(true, 'a', 0, 'a'));
    EXPECT_EQ(TakeLog(), "[('holder', '<Button-1>'), ('holder', '<KeyPress-a>')]");
    view::scriptingHooks().DispatchMotionBindings();
    // Motion reaches both scripts in the order they were added, and has_control tells each
    // function whether its script is the one in control.
    EXPECT_EQ(TakeLog(), "[('holder', 'motion', 6, True), ('other', 'motion', 6, False), 'stopped']");
    view::scriptingHooks().DispatchTimerBindings();
    EXPECT_EQ(TakeLog(), "[('holder', '<Timer>'), ('other', '<Timer>')]");

    // Undo and Redo of a script's edit deliver the Undo event each.
    ASSERT_EQ(RunAs(other, "calls.edit(" + std::to_string(Key(song_)) + ", 0)\n"), "");
    Undo(false);
    EXPECT_EQ(TakeLog(), "[('holder', '<Undo>'), ('other', '<Undo>')]");
    Redo();
    EXPECT_EQ(TakeLog(), "[('holder', '<Undo>'), ('other', '<Undo>')]");
}

// An exception ends the failing script's walk, reports one error to the editor and drops its
// bindings, while the dispatch goes on to the next script.
TEST_F(ScriptBindingsTest, AFunctionThatRaisesStopsItsScriptAlone) {
    SBRipScript* failing = Started("failing");
    SBRipScript* other = Started("steady");
    ASSERT_EQ(In(failing, "def fail(event): raise ValueError('the motion went wrong')\n"
                          "b.bind(view, '<Motion>', fail)\n"
                          "b.bind(view, '<Motion>', record('after the failure'), True)\n"),
              "");
    ASSERT_EQ(In(other, "b.bind(view, '<Motion>', record('other'))\n"), "");
    DispatchMotionBindings();
    // The failing script's second binding would have logged its tag if the walk had gone on after
    // the exception.
    EXPECT_EQ(TakeLog(), "['other']");
    ASSERT_EQ(editor_.editorErrors.size(), 1u);
    EXPECT_NE(editor_.editorErrors[0].message.find(u"the motion went wrong"), std::u16string::npos);
    EXPECT_NE(editor_.editorErrors[0].message.find(u"RipScript 'failing' has terminated"), std::u16string::npos);
    EXPECT_EQ(failing->state, RipScriptRunState::Idle);
    EXPECT_TRUE(failing->bindings.empty());
    EXPECT_EQ(other->state, RipScriptRunState::Running);
    // With the failed script's bindings gone, a second dispatch reaches the steady one as before.
    DispatchMotionBindings();
    EXPECT_EQ(TakeLog(), "['other']");
}

// A function may remove its own binding, add one or stop its script while the bindings are being
// walked. Such changes must not skip a neighbour, call a new binding in the same dispatch or go on
// with bindings that no longer exist.
TEST_F(ScriptBindingsTest, FunctionsThatChangeTheBindingsDuringADispatchLeaveTheWalkSound) {
    SBRipScript* script = Started("changing");
    // The first function needs its own id to unbind itself, so the id is kept as an attribute of
    // the module, where it can be found when the event arrives.
    ASSERT_EQ(In(script, "def unbind_self(event):\n"
                         "    log.append('unbind self')\n"
                         "    b.bind(view, '<Motion>', None, False, b.first)\n"
                         "def bind_new(event):\n"
                         "    log.append('bind new')\n"
                         "    b.bind(view, '<Motion>', record('new'), True)\n"
                         "b.first = b.bind(view, '<Motion>', unbind_self, True)[1]\n"
                         "b.bind(view, '<Motion>', record('still called'), True)\n"
                         "b.bind(view, '<Motion>', bind_new, True)\n"
                         "b.bind(view, '<Motion>', record('after the new one'), True)\n"),
              "");
    DispatchMotionBindings();
    // Removing the first binding does not make the walk skip the second, and the binding added on
    // the way is not called yet.
    EXPECT_EQ(TakeLog(), "['unbind self', 'still called', 'bind new', 'after the new one']");
    DispatchMotionBindings();
    // The binding added last time now runs. bind_new has added another one during this dispatch,
    // which again waits, so 'new' appears once.
    EXPECT_EQ(TakeLog(), "['still called', 'bind new', 'after the new one', 'new']");

    // Clears the earlier bindings first, so the log shows the two new ones alone.
    ASSERT_EQ(In(script, "def stop(event):\n"
                         "    log.append('stop')\n"
                         "    b.stop_script()\n"
                         "b.bind(view, '<All>')\n"
                         "b.bind(view, '<Motion>', stop, True)\n"
                         "b.bind(view, '<Motion>', record('never'), True)\n"),
              "");
    DispatchMotionBindings();
    // Stopping the script empties its bindings in the middle of the walk, so the one after it must
    // not be called.
    EXPECT_EQ(TakeLog(), "['stop']");
    EXPECT_EQ(script->state, RipScriptRunState::Idle);
    EXPECT_TRUE(script->bindings.empty());
}

// Follows the control from the first script to the second, then to nobody, and back to the first.
// Its ControlEnded binding stays in place and fires again when the control is lost again, until
// All removes it.
TEST_F(ScriptBindingsTest, TheControlPassesWithItsControlEndedBindings) {
    SBRipScript* first = Started("first");
    SBRipScript* second = Started("second");
    ASSERT_EQ(In(first, "b.take_control()\nb.bind(view, '<ControlEnded>', record('first ended'))\n"), "");
    EXPECT_EQ(ViewControlOwner, Id(first));
    EXPECT_EQ(view::scriptingHooks().ViewControlScript(), Id(first));
    // Taking the control answers True once and False when the script already has it. The log is
    // still empty inside this run.
    EXPECT_EQ(In(second, "b.bind(view, '<Button-1>', record('second'))\n"
                         "result = [b.take_control(), b.take_control(), b.state_of(" + std::to_string(Id(first)) +
                             "), len(log)]\n"),
              "[True, False, 3, 0]")
        << "the first's ControlEnded bindings wait for the end of the access";
    EXPECT_EQ(TakeLog(), "['first ended']");
    // The first script has lost the control but keeps its ControlEnded binding, which keeps it
    // running.
    EXPECT_EQ(first->state, RipScriptRunState::Running);
    EXPECT_EQ(ViewControlOwner, Id(second));

    // The Escape chain's step: the second had nothing but the control and
    // a button binding.
    EXPECT_TRUE(interaction::scriptingHooks().EndScriptControl());
    EXPECT_EQ(ViewControlOwner, -1);
    // The button binding is still there but cannot fire without the control, so it does not keep
    // the script running.
    EXPECT_EQ(second->state, RipScriptRunState::Idle);
    // With nobody in control there is nothing to end, and the Escape chain can go on to its next
    // step.
    EXPECT_FALSE(interaction::scriptingHooks().EndScriptControl());

    ASSERT_EQ(In(first, "b.take_control()\n"), "");
    // Called outside any script's access, so there is no end of an access to wait for.
    EXPECT_TRUE(EndScriptControl(false, -1));
    EXPECT_EQ(TakeLog(), "['first ended']") << "without deferral they run at once";
    ASSERT_EQ(In(first, "b.take_control()\nb.bind(view, '<All>')\n"), "");
    EXPECT_EQ(ViewControlOwner, -1);
    EXPECT_EQ(TakeLog(), "[]") << "All ends the control without them";
}

TEST_F(ScriptBindingsTest, ACommandKeyTakenByABindingRunsNoCommand) {
    SBRipScript* script = Started("undo keeper");
    const std::string key = std::to_string(Key(song_));
    // The edit gives the undo something to take back; without it the unchanged pitch below would
    // prove nothing.
    ASSERT_EQ(In(script, "calls.edit(" + key + ", 0)\n"
                         "b.take_control()\nb.bind(view, '<Control-KeyPress-z>', record('kept', 'break'))\n"),
              "");
    const float edited = Notes(song_).notes[0].pitch;
    // Goes in at the view's key handler and not at the dispatch, so the test covers the order of
    // the two: the bindings are asked before the command runs.
    HandleViewKey(ControlKey('Z'), false);
    EXPECT_EQ(TakeLog(), "['kept']");
    EXPECT_EQ(Notes(song_).notes[0].pitch, edited) << "no undo ran";
}

TEST_F(ScriptBindingsTest, EventsCarryTheViewsPointerAndTheirKindsFields) {
    SBRipScript* script = Started("events");
    // The pointer's place in the window is its root position less the window's corner: x is 300 -
    // 40 = 260 and y is 250 - 100 = 150.
    MainWindowRect = {100, 40, 700, 840};  // top, left, bottom, right
    SetScrollOrigin(ShortPoint{.v = 250, .h = 300});
    pointerHit().time = 1.5f;
    pointerHit().pitch = 60.25f;
    // With no note under the pointer the event's note is None.
    SetHoveredNote(-1);
    FakeViewClock::Milliseconds() = 4321;
    // The serial is logged on its own, because its value depends on how many events came before
    // this test.
    ASSERT_EQ(In(script, "b.take_control()\n"
                         "def look(event):\n"
                         "    log.append((event.view is view, event.type, event.num, event.x_root, event.y_root,"
                         " event.x, event.y, event.time, event.note, event.pointer_time,"
                         " round(event.pointer_pitch.midi_number, 2), b.binding_running()))\n"
                         "    log.append(event.serial)\n"
                         "b.bind(view, '<Button-3>', look)\n"
                         "b.bind(view, '<ButtonRelease>', look)\n"),
              "");
    // The flag is true just while a bound function runs: the functions log True for it, and it is
    // false before and after.
    EXPECT_FALSE(IsBindingRunning());
    DispatchMouseBinding(true, 3, 0, 0);
    DispatchMouseBinding(false, 1, 0, 0);
    EXPECT_FALSE(interaction::scriptingHooks().IsBindingRunning());
    const std::string log = TakeLog();
    // Each event takes one number from the counter. After two events the first therefore has the
    // counter less 2 and the second the counter less 1.
    const std::string serial = std::to_string(EventSerialCounter - 2);
    EXPECT_EQ(log, "[(True, 4, 3, 300, 250, 260, 150, 4321, None, 1.5, 60.25, True), " + serial +
                       ", (True, 5, 1, 300, 250, 260, 150, 4321, None, 1.5, 60.25, True), " +
                       std::to_string(EventSerialCounter - 1) + "]");
}

TEST_F(ScriptBindingsTest, AnEventOverANoteCarriesThatNote) {
    SBRipScript* script = Started("over");
    // The index of the note under the pointer, which the event turns into a Note object of the
    // script.
    SetHoveredNote(1);
    ASSERT_EQ(In(script, "b.take_control()\n"
                         "def look(event):\n"
                         "    log.append((type(event.note).__name__, event.note.start))\n"
                         "b.bind(view, '<Button-1>', look)\n"),
              "");
    DispatchMouseBinding(true, 1, 0, 0);
    char start[32];
    // This matches Python's text for a float just for values like 0.25. A whole number would print
    // as 1 here and as 1.0 in Python, so a note with such a start cannot be used.
    std::snprintf(start, sizeof start, "%g", double{Notes(song_).notes[1].start});
    EXPECT_EQ(TakeLog(), "[('Note', " + std::string(start) + ")]");
    // The hovered note is shared by the whole process, so it is cleared for the tests that follow.
    SetHoveredNote(-1);
}

}  // namespace
