// The editor's window on a temporary RipScripts folder, driven through the
// X server as a person would: the outline and its menus, the keys while the
// window is key, focus, closing and the frame kept between runs.

#include "../ripscript_store_fixture.h"
#include "../../support/dialog_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/tcl_event_loop_timers.h"
#include "platform/prefs_store.h"
#include "platform/text16.h"
#include "scripteditor/api_help_window.h"
#include "scripteditor/editor_documents.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_window.h"
#include "scripteditor/hover_descriptions.h"
#include "scripteditor/ripscript_outline.h"
#include "scripteditor/tk_editor_text_view.h"
#include "scripting/ripscript_list.h"
#include "shell/main_window.h"
#include "shell/scripteditor_hooks.h"

namespace {

using namespace script_test;
using dialog_test::Tk;
using dialog_test::UpdateUntil;

// Splits at blanks and drops empty words, so "a  b" gives "a" and "b"; the blank added at the end
// flushes the last word. Tcl's braces are not understood, so it suits lists of item ids, widget
// paths and numbers, not lists of texts that may hold blanks.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> words;
    std::string word;
    for (char c : list + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// A file that can't be opened reads as an empty string, so the function can be polled while a save
// is still awaited.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the modifier while the key is pressed and released.
void TypeChord(KeySym modifier, KeySym key) {
    Display* display = dialog_test::XDisplay();
    const KeyCode held = XKeysymToKeycode(display, modifier);
    XTestFakeKeyEvent(display, held, True, CurrentTime);
    dialog_test::TypeKey(key);
    XTestFakeKeyEvent(display, held, False, CurrentTime);
    XSync(display, False);
    // XSync only makes the server take the requests; the updates are what let Tk fetch the
    // resulting events and run their bindings.
    for (int i = 0; i < 5; ++i) TkCall({"update"});
}

// Works on the program's own editor window with two scripts: Alpha, whose run file is open, and
// Beta with a second Python file and a text file. The outline and the documents are shared by the
// whole process, so TearDown has to empty what a test leaves in them.
class EditorWindowTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        InstallScriptEditorHooks();
        // Leaves the lock as the only image in the folder; the outline test measures it as drawn
        // in a locked script's row.
        EmptyFolder(Resources() / "images");
        fs::copy_file(fs::path(SONABELLE_SOURCE_DIR) / "resources" / "images" / "OutlineLock.png",
                      Resources() / "images" / "OutlineLock.png");
        AddScript("Beta", "def ripscript():\n    pass\n");
        WriteFile(RipScriptsFolder() / "Beta" / "helper.py", "value = 1\n");
        WriteFile(RipScriptsFolder() / "Beta" / "notes.txt", "notes\n");
        AddScript("Alpha");
        // The scripts are on disk by now, but Id finds a script only through the list, so the list
        // has to be rebuilt before the editor can be opened by id.
        RebuildRipScriptList(false, false);
        ASSERT_TRUE(OpenRipScriptInEditor(Id("Alpha"), nullptr, -1, 0, nullptr, false));
        dialog_test::WaitShown(View().TextWidget());
        Settle();
    }
    void TearDown() override {
        CloseRipScriptEditor();
        // Walks a copy, because each removal changes the outline's own list of folders.
        for (const OutlineFolder& folder : std::vector<OutlineFolder>(TheRipScriptOutline().Folders())) {
            TheRipScriptOutline().RemoveRipScript(folder.scriptId);
        }
        RipScriptStoreTest::TearDown();
    }

    // The script is dereferenced unchecked, so the folder has to be in the script list already.
    static int32_t Id(const std::string& folder) { return static_cast<int32_t>(Script(Utf8ToU16(folder))->id); }
    // The editor must be open. Casting to a reference makes a view of another type throw instead
    // of giving a null pointer.
    static TkEditorTextView& View() { return dynamic_cast<TkEditorTextView&>(*EditorView()); }
    // Several rounds, as handling one batch of events can make the X server send more. The count
    // is fixed, so whatever may take longer is awaited with UpdateUntil instead.
    static void Settle() {
        for (int i = 0; i < 5; ++i) Tk({"update"});
    }
    static std::string Title() { return Tk({"wm", "title", kEditorWindowPath}); }
    static std::string Text() { return View().WidgetText(); }

    // The outline's rows as shown, folders and (indented) files of open folders.
    static std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const std::string& folder : Split(Tk({kEditorOutlinePath, "children", ""}))) {
            rows.push_back(Tk({kEditorOutlinePath, "item", folder, "-text"}));
            // A closed folder has its files in the tree too; they are left out because they aren't
            // on the screen.
            if (Tk({kEditorOutlinePath, "item", folder, "-open"}) != "1") continue;
            for (const std::string& file : Split(Tk({kEditorOutlinePath, "children", folder}))) {
                rows.push_back("  " + Tk({kEditorOutlinePath, "item", file, "-text"}));
            }
        }
        return rows;
    }
    // The item of the row with that text (files: with their folder open).
    static std::string Item(const std::string& text) {
        // Searches folder by folder, open or closed, and gives the first match: "run.py" means the
        // one in the first folder that has it. With no match the answer is empty, which the tree
        // would take for its root, so ClickRow checks for it.
        for (const std::string& folder : Split(Tk({kEditorOutlinePath, "children", ""}))) {
            if (Tk({kEditorOutlinePath, "item", folder, "-text"}) == text) return folder;
            for (const std::string& file : Split(Tk({kEditorOutlinePath, "children", folder}))) {
                if (Tk({kEditorOutlinePath, "item", file, "-text"}) == text) return file;
            }
        }
        return {};
    }
    static void ClickRow(const std::string& text, int clicks = 1, int button = 1) {
        const std::string item = Item(text);
        ASSERT_FALSE(item.empty()) << text;
        // The tree gives a bounding box only for a row in view, so the row is scrolled there
        // first; without that the box could be empty and the size check below would fail.
        Tk({kEditorOutlinePath, "see", item});
        Settle();
        const std::vector<std::string> box = Split(Tk({kEditorOutlinePath, "bbox", item}));
        ASSERT_EQ(box.size(), 4u) << text;
        // The middle of the row, relative to the outline.
        const int x = std::stoi(box[0]) + std::stoi(box[2]) / 2;
        const int y = std::stoi(box[1]) + std::stoi(box[3]) / 2;
        if (button == 1) {
            dialog_test::ClickAt(kEditorOutlinePath, x, y, clicks);
        } else {
            Display* display = dialog_test::XDisplay();
            // Other buttons are sent straight through XTest, which takes screen coordinates, so
            // the outline's root position is added to the point in the row.
            XTestFakeMotionEvent(display, -1, std::stoi(Tk({"winfo", "rootx", kEditorOutlinePath})) + x,
                                 std::stoi(Tk({"winfo", "rooty", kEditorOutlinePath})) + y, CurrentTime);
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            XSync(display, False);
        }
        Settle();
    }
    // Separators are skipped, so a position in the result is not the entry's index in the menu;
    // MenuIndex gives that one.
    static std::vector<std::string> MenuLabels(const std::string& menu) {
        std::vector<std::string> labels;
        const std::string last = Tk({menu, "index", "end"});
        if (last == "none") return labels;
        for (int i = 0; i <= std::stoi(last); ++i) {
            if (Tk({menu, "type", std::to_string(i)}) != "separator") labels.push_back(Tk({menu, "entrycget", std::to_string(i), "-label"}));
        }
        return labels;
    }
    // Runs the script that Tk would run just before showing the menu. The entries get their
    // current state without the menu being posted, which would grab the pointer.
    static void ValidateMenu(const std::string& menu) { Tk({"eval", Tk({menu, "cget", "-postcommand"})}); }
    // Counts separators too, as Tk's invoke and entrycget do, and gives -1 for a label that isn't
    // there. The menu must have at least one entry.
    static int MenuIndex(const std::string& menu, const std::string& label) {
        const std::vector<std::string> labels = MenuLabels(menu);
        const std::string last = Tk({menu, "index", "end"});
        for (int i = 0; i <= std::stoi(last); ++i) {
            if (Tk({menu, "type", std::to_string(i)}) != "separator" &&
                Tk({menu, "entrycget", std::to_string(i), "-label"}) == label) {
                return i;
            }
        }
        return -1;
    }
    // A plain ASCII character has the same value as its keysym, so the cast is enough. No Shift is
    // held: a character that needs it goes through TypeChord, like the underscore in the
    // completion test.
    static void Type(const std::string& text) {
        for (char c : text) dialog_test::TypeKey(static_cast<KeySym>(c));
        Settle();
    }
};

TEST_F(EditorWindowTest, OutlineListsScriptsWithFilesAndTheirMarks) {
    EXPECT_EQ(Title(), "Alpha/run.py - Sonabelle RipScript Editor");
    // Opening Alpha's file has unfolded Alpha; Beta is still closed, so its files don't count as
    // rows.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha", "  run.py", "Beta"}));
    Tk({kEditorOutlinePath, "item", Item("Beta"), "-open", "1"});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha", "  run.py", "Beta", "  helper.py", "  notes.txt", "  run.py"}));

    // Setting a flag changes only the script; the outline shows it once UpdateRipScript has been
    // called for that script.
    Script(u"Beta")->flags |= kRipScriptErrorMarksShown;
    ASSERT_TRUE(TheRipScriptOutline().UpdateRipScript(Id("Beta")));
    EXPECT_EQ(Rows().front(), "\u26A0 Beta") << "the marked script sorts first";
    Script(u"Beta")->flags &= ~kRipScriptErrorMarksShown;
    Script(u"Alpha")->flags |= kRipScriptLocked;
    ASSERT_TRUE(TheRipScriptOutline().UpdateRipScript(Id("Beta")));
    ASSERT_TRUE(TheRipScriptOutline().UpdateRipScript(Id("Alpha")));
    const std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows.back(), "  run.py");
    // Only Alpha is locked, so Beta must have no image at all, while Alpha's is checked by its
    // width of 14 pixels.
    EXPECT_EQ(Tk({kEditorOutlinePath, "item", Item("Beta"), "-image"}), "");
    const std::string lock = Tk({kEditorOutlinePath, "item", Item("Alpha"), "-image"});
    ASSERT_NE(lock, "") << "the locked script shows the lock image";
    EXPECT_EQ(Tk({"image", "width", lock}), "14");
    EXPECT_EQ(Tk({kEditorOutlinePath, "item", Item("Alpha"), "-text"}), "Alpha") << "the lock is drawn, not written";
}

TEST_F(EditorWindowTest, ClicksOpenPythonFilesAndDoubleClicksFoldOrOpenTheRunFile) {
    // Item finds files in closed folders as well, but a click needs the row on the screen, so Beta
    // is unfolded first.
    Tk({kEditorOutlinePath, "item", Item("Beta"), "-open", "1"});
    Settle();
    ClickRow("helper.py");
    EXPECT_TRUE(UpdateUntil([] { return Title() == "Beta/helper.py - Sonabelle RipScript Editor"; })) << Title();
    EXPECT_EQ(Text(), "value = 1\n");
    ClickRow("notes.txt");
    EXPECT_EQ(Title(), "Beta/helper.py - Sonabelle RipScript Editor") << "a text file opens nothing";

    // A double click on a folder depends on its state: an open one folds and the title stays as it
    // is, a closed one unfolds and opens its run file. Alpha goes through both, folded here and
    // opened again after the pause.
    ClickRow("Beta", 2);
    EXPECT_EQ(Tk({kEditorOutlinePath, "item", Item("Beta"), "-open"}), "0") << "an expanded folder collapses";
    ClickRow("Alpha", 2);
    EXPECT_EQ(Tk({kEditorOutlinePath, "item", Item("Alpha"), "-open"}), "0");
    // Past the double-click time, so that the next two clicks are a new pair.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ClickRow("Alpha", 2);
    EXPECT_TRUE(UpdateUntil([] { return Title() == "Alpha/run.py - Sonabelle RipScript Editor"; })) << Title();
    EXPECT_EQ(Tk({kEditorOutlinePath, "item", Item("Alpha"), "-open"}), "1");
    // The item is compared by its parent as well as its text, since Beta has a "run.py" too.
    const std::string selected = Tk({kEditorOutlinePath, "selection"});
    EXPECT_EQ(Tk({kEditorOutlinePath, "parent", selected}), Item("Alpha"));
    EXPECT_EQ(Tk({kEditorOutlinePath, "item", selected, "-text"}), "run.py");
}

TEST_F(EditorWindowTest, ContextMenusOfFoldersAndFilesRunTheirCommands) {
    // Written after SetUp filled the outline; the UpdateRipScript call below brings in this file's
    // row together with the lock.
    WriteFile(RipScriptsFolder() / "Beta" / "helper.py.backup", "value = 0\n");
    Script(u"Beta")->flags |= kRipScriptLocked;
    ASSERT_TRUE(TheRipScriptOutline().UpdateRipScript(Id("Beta")));
    Tk({kEditorOutlinePath, "item", Item("Beta"), "-open", "1"});
    Settle();
    // Right-clicks a row and reads the menu it posts. The menu is then taken down and its grab
    // released, because a menu still holding the grab would swallow the next right click.
    const auto menuOf = [&](const std::string& row) {
        ClickRow(row, 1, 3);
        const std::vector<std::string> labels = MenuLabels(kEditorContextMenuPath);
        Tk({kEditorContextMenuPath, "unpost"});
        Tk({"grab", "release", kEditorContextMenuPath});
        Settle();
        return labels;
    };
    EXPECT_EQ(menuOf("Beta"), (std::vector<std::string>{"Run 'Beta'", "Add Script File...", "Make Editable Copy...",
                                                        "Rename...", "Delete...", "Export...", "Open in File Manager"}));
    EXPECT_EQ(menuOf("helper.py.backup"), (std::vector<std::string>{"Recover Backup File", "Delete"}));
    EXPECT_EQ(menuOf("notes.txt"), (std::vector<std::string>{"Rename...", "Delete"}));
    // Alpha isn't locked, so its third entry offers a plain copy where the locked Beta offers an
    // editable one.
    EXPECT_EQ(menuOf("Alpha")[2], "Make Copy...");

    // The prompts object answers the name prompt with "Zeta" and has to be alive while the command
    // runs. The menu was last opened on Alpha, so Alpha is the script renamed: the two folders are
    // then Beta and Zeta, with Zeta last.
    ScriptedPrompts prompts({u"Zeta"});
    EXPECT_EQ(Tk({kEditorContextMenuPath, "invoke", std::to_string(MenuIndex(kEditorContextMenuPath, "Rename..."))}), "");
    Settle();
    EXPECT_EQ(Split(Tk({kEditorOutlinePath, "children", ""})).size(), 2u);
    EXPECT_EQ(Tk({kEditorOutlinePath, "item", Split(Tk({kEditorOutlinePath, "children", ""})).back(), "-text"}), "Zeta")
        << "the renamed script takes its place";
}

TEST_F(EditorWindowTest, KeysWhileKeyReachTheEditorsMenuOnly) {
    ASSERT_TRUE(UpdateUntil([] { return EditorHasFocus(); }));
    Type("foo bar foo foo ");
    // Typing starts at the top of Alpha's file, so the text of its run function follows what was
    // typed.
    const std::string typed = "foo bar foo foo " + std::string("def ripscript():\n    pass\n");
    ASSERT_EQ(Text(), typed);
    TypeChord(XK_Control_L, XK_n);
    TypeChord(XK_Control_L, XK_o);
    Settle();
    EXPECT_EQ(Text(), typed) << "Control+N and Control+O reach nothing";

    // Copies the first "foo" (0 to 3) and pastes it at 3, directly behind itself, which gives
    // "foofoo bar foo" as the first 14 characters.
    View().SetSelection(0, 3);
    Settle();
    TypeChord(XK_Control_L, XK_c);
    View().GotoPosition(3);
    Settle();
    TypeChord(XK_Control_L, XK_v);
    Settle();
    EXPECT_EQ(Text().substr(0, 14), "foofoo bar foo") << "copy and paste through the menu";

    // After the paste "foofoo" takes 0 to 6 and "bar" 7 to 10, so 12 lies inside the "foo" at 11
    // to 14. Control+F has nothing selected to go by and takes the word around the caret;
    // Control+G must then select a "foo" that starts elsewhere.
    View().GotoPosition(12);
    Settle();
    TypeChord(XK_Control_L, XK_f);
    EXPECT_EQ(View().Text(View().SelectionStart(), View().SelectionEnd()), "foo") << "the word at the caret";
    const int found = View().SelectionStart();
    TypeChord(XK_Control_L, XK_g);
    EXPECT_EQ(View().Text(View().SelectionStart(), View().SelectionEnd()), "foo");
    EXPECT_NE(View().SelectionStart(), found) << "Find Next moved on";
}

// The entries' states and labels are worked out when the menu opens, so ValidateMenu has to run
// again after each change before they are read.
TEST_F(EditorWindowTest, EditMenuIsValidatedWhenItOpens) {
    const std::string edit = std::string(kEditorMenuBarPath) + ".edit";
    ValidateMenu(edit);
    EXPECT_EQ(Tk({edit, "entrycget", std::to_string(MenuIndex(edit, "Undo")), "-state"}), "disabled");
    ASSERT_TRUE(UpdateUntil([] { return EditorHasFocus(); }));
    Type("x");
    ValidateMenu(edit);
    EXPECT_EQ(Tk({edit, "entrycget", std::to_string(MenuIndex(edit, "Undo")), "-state"}), "normal");
    const std::vector<std::string> labels = MenuLabels(edit);
    // The "x" was typed right before "def", which makes one word of the two. The 6 counts labels
    // without separators.
    EXPECT_EQ(labels.at(6), "Find 'xdef'") << "the word at the caret";
    EXPECT_EQ(labels.back(), "Run 'Alpha'");
    // With a single argument, Tcl's set reads the variable.
    EXPECT_EQ(Tk({"set", "::sonabelle_editor_menu_check(menuEditDescPopUp:)"}), "1");
}

TEST_F(EditorWindowTest, FocusLeavingSavesAndComingBackRescans) {
    ASSERT_TRUE(UpdateUntil([] { return EditorHasFocus(); }));
    Type("x ");
    // A second toplevel of the same program, there only to take the focus away from the editor.
    Tk({"toplevel", ".elsewhere"});
    Tk({"wm", "geometry", ".elsewhere", "100x100+700+0"});
    dialog_test::WaitShown(".elsewhere");
    Tk({"focus", "-force", ".elsewhere"});
    // Reads the file on disk, not the view: nothing in the test asks for a save, so the text can
    // get there only through the loss of focus.
    EXPECT_TRUE(UpdateUntil([] { return ReadFile(RipScriptsFolder() / "Alpha" / "run.py").starts_with("x def"); }))
        << "the modified file is saved when the window resigns";

    // The script list is deliberately not rebuilt here; Gamma can appear in the outline only if
    // the editor scans the folder again when the focus returns.
    AddScript("Gamma");
    const fs::path runFile = RipScriptsFolder() / "Alpha" / "run.py";
    WriteFile(runFile, "changed = True\n");
    // The editor saved this file a moment ago. Moving the time five seconds on makes the change
    // stand out even where both writes would get the same time stamp.
    fs::last_write_time(runFile, fs::last_write_time(runFile) + std::chrono::seconds(5));
    Tk({"focus", "-force", View().TextWidget()});
    EXPECT_TRUE(UpdateUntil([] { return Rows().back() == "Gamma"; })) << "a script made meanwhile is listed";
    EXPECT_TRUE(UpdateUntil([] { return Text() == "changed = True\n"; })) << "the changed file is reloaded";
    Tk({"destroy", ".elsewhere"});
}

TEST_F(EditorWindowTest, ClosingWithdrawsKeepsTheDocumentsAndTheFrame) {
    // Both the completion list and the help window are open when the editor closes, so that
    // closing has to take them down as well. The entries are separated by the character 1.
    View().AppendText("sonabelle.");
    View().ShowCompletionList(0, "run_ripscript\x01stop_ripscript");
    const auto helpShown = [] { return Tk({"winfo", "ismapped", ApiInfoWindowController().Window()}) == "1"; };
    ASSERT_TRUE(ShowApiInfo("Runs the RipScript of that name", true, nullptr));
    ASSERT_TRUE(UpdateUntil(helpShown));
    EditorTextView* view = EditorView();
    const size_t documents = EditorDocuments().size();
    // Runs the handler that a click on the window's close button would reach.
    Tk({"eval", Tk({"wm", "protocol", kEditorWindowPath, "WM_DELETE_WINDOW"})});
    Settle();
    EXPECT_EQ(Tk({"wm", "state", kEditorWindowPath}), "withdrawn");
    EXPECT_FALSE(view->CompletionListActive());
    EXPECT_TRUE(UpdateUntil([&] { return !helpShown(); })) << "the help window stays";
    // The frame is kept as Tk's own geometry string, so it can be compared with the window's
    // without converting either.
    const std::string saved = Text16ToUtf8(PrefsReadString(u"RipScriptEditor", u""));
    EXPECT_EQ(saved, Tk({"wm", "geometry", kEditorWindowPath}));

    // The window was only withdrawn, so opening again has to bring back the same view and add no
    // document.
    ASSERT_TRUE(OpenRipScriptInEditor(Id("Alpha"), nullptr, -1, 0, nullptr, false));
    EXPECT_EQ(EditorView(), view);
    EXPECT_EQ(EditorDocuments().size(), documents);
    EXPECT_TRUE(UpdateUntil([] { return Tk({"wm", "state", kEditorWindowPath}) == "normal"; }));

    // Unlike the close button, this ends the editor, so the next opening sets up its window from
    // the stored frame. The preference is written between the two: 500 by 300 pixels at 20, 30.
    CloseRipScriptEditor();
    PrefsWriteString(u"RipScriptEditor", u"500x300+20+30");
    ASSERT_TRUE(OpenRipScriptInEditor(Id("Alpha"), nullptr, -1, 0, nullptr, false));
    EXPECT_TRUE(UpdateUntil([] { return Tk({"wm", "geometry", kEditorWindowPath}) == "500x300+20+30"; }))
        << Tk({"wm", "geometry", kEditorWindowPath});
}

TEST_F(EditorWindowTest, PointerMovesArriveInTheTextViewsCoordinates) {
    const ShellScriptEditorHooks& shell = shellScriptEditorHooks();
    EXPECT_TRUE(shell.IsEditorWindow(kEditorWindowPath));
    EXPECT_FALSE(shell.IsEditorWindow("."));
    // The position of the text inside the editor window. The hook takes window coordinates, and
    // this offset must be subtracted on the way: left + 40 and top + 7 have to arrive as 40 and 7.
    const int left = std::stoi(Tk({"winfo", "rootx", View().TextWidget()})) - std::stoi(Tk({"winfo", "rootx", kEditorWindowPath}));
    const int top = std::stoi(Tk({"winfo", "rooty", View().TextWidget()})) - std::stoi(Tk({"winfo", "rooty", kEditorWindowPath}));
    ASSERT_GT(left, 0) << "the outline lies left of the text";
    shell.EditorMouseMoved(kEditorWindowPath, left + 40, top + 7);
    EXPECT_EQ(TheEditorState().lastPointerX, 40);
    EXPECT_EQ(TheEditorState().lastPointerY, 7);

    // In the program the moves come from the main window's monitor, which
    // sees every widget's motion: a real move over the text arrives the same.
    SBWindowController mainWindow;
    Display* display = dialog_test::XDisplay();
    const int rootX = std::stoi(Tk({"winfo", "rootx", View().TextWidget()}));
    const int rootY = std::stoi(Tk({"winfo", "rooty", View().TextWidget()}));
    // Other numbers than in the direct call above, so the values left by it can't satisfy the
    // wait.
    XTestFakeMotionEvent(display, -1, rootX + 60, rootY + 12, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(UpdateUntil([] { return TheEditorState().lastPointerX == 60 && TheEditorState().lastPointerY == 12; }))
        << TheEditorState().lastPointerX << "," << TheEditorState().lastPointerY;
}

}  // namespace

TEST_F(EditorWindowTest, RunningAFileWithASyntaxErrorAnnotatesItsLineAndMarksTheScript) {
    AddScript("Broken", "def ripscript():\n    a = 1\n    b = 2\n    c = (\n");
    RebuildRipScriptList(false, false);
    ASSERT_TRUE(OpenRipScriptInEditor(Id("Broken"), nullptr, -1, 0, nullptr, false));
    Tk({"focus", "-force", View().TextWidget()});
    Settle();
    TypeChord(XK_Control_L, XK_r);
    const std::string& text = View().TextWidget();
    // The message is a label placed over the text widget; before the run there is none, so any
    // placed child is the annotation.
    ASSERT_TRUE(UpdateUntil([&] { return !Tk({"place", "slaves", text}).empty(); })) << "no annotation";
    const std::string label = Split(Tk({"place", "slaves", text})).front();
    EXPECT_NE(Tk({label, "cget", "-text"}).find("SyntaxError"), std::string::npos) << Tk({label, "cget", "-text"});
    const std::vector<std::string> line4 = Split(Tk({text, "bbox", "4.0"}));
    ASSERT_EQ(line4.size(), 4u);
    EXPECT_GE(std::stoi(Tk({"winfo", "y", label})), std::stoi(line4[1]) + std::stoi(line4[3])) << "under line 4";
    EXPECT_TRUE(UpdateUntil([] { return !Item("⚠ Broken").empty(); })) << "the outline marks the script";
}

// Completion needs the runtime with its engine, started before the store's
// fixture would start it without.
class EditorWindowCompletionTest : public EditorWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(script_test::EnsureRuntimeWithCompletion());
        EditorWindowTest::SetUp();
    }
};

TEST_F(EditorWindowCompletionTest, TypingOpensTheListAndReturnInsertsTheCallWithItsArgument) {
    ASSERT_TRUE(OpenRipScriptInEditor(Id("Alpha"), nullptr, -1, 0, nullptr, false));
    Tk({"focus", "-force", View().TextWidget()});
    Settle();
    View().ClearAll();
    // The underscore needs Shift, so it is sent as a chord. By then "run_" leaves a single entry.
    Type("sonabelle.run");
    TypeChord(XK_Shift_L, XK_underscore);
    ASSERT_TRUE(UpdateUntil([] { return View().CompletionListActive(); })) << Text();
    EXPECT_EQ(View().CompletionEntries(), std::vector<std::string>{"run_ripscript(name=)"});
    dialog_test::TypeKey(XK_Return);
    ASSERT_TRUE(UpdateUntil([] { return !View().CompletionListActive(); }));
    // The entry replaces the "run_" already typed; merely inserted, it would leave
    // "run_run_ripscript".
    EXPECT_EQ(Text(), "sonabelle.run_ripscript(name=)");
    // The caret stops before the closing bracket, ready for the argument: 10 characters for
    // "sonabelle.", 13 for the name and 6 for "(name=" make 29 of the text's 30.
    EXPECT_EQ(View().CurrentPos(), static_cast<int>(std::string("sonabelle.run_ripscript(name=").size()));
}

// The pointer resting on a word for the hover delay shows its description,
// with the program's timers and its main window's motion monitor (the
// other tests run no timer service, so their hover waits never end).
TEST_F(EditorWindowCompletionTest, ThePointerRestingOnAWordShowsItsDescription) {
    // The hover delay needs a running timer service, so it is installed before the pointer moves.
    // It is a local object, and has to be uninstalled before the test ends.
    TclEventLoopTimers timers;
    InstallEventLoopTimers(&timers);
    SBWindowController mainWindow;
    ASSERT_TRUE(OpenRipScriptInEditor(Id("Alpha"), nullptr, -1, 0, nullptr, false));
    View().ClearAll();
    View().InsertText(0, "sonabelle.run_ripscript(name='Beta')\n");
    Settle();
    const std::string& text = View().TextWidget();
    const std::vector<std::string> box = Split(Tk({text, "bbox", "1.15"}));
    ASSERT_EQ(box.size(), 4u);
    Display* display = dialog_test::XDisplay();
    XTestFakeMotionEvent(display, -1, std::stoi(Tk({"winfo", "rootx", text})) + std::stoi(box[0]) + 1,
                         std::stoi(Tk({"winfo", "rooty", text})) + std::stoi(box[1]) + std::stoi(box[3]) / 2, CurrentTime);
    XSync(display, False);
    ApiInfoRect help{};
    EXPECT_TRUE(UpdateUntil([&] { return ApiInfoWindowRect(&help); })) << "no description after the hover delay";
    // The span starts where the word does, behind the 10 characters of "sonabelle.", and not at
    // column 15 where the pointer is.
    EXPECT_EQ(TheEditorState().hoverWordSpan.start, 10) << "the word under the pointer is run_ripscript";
    // The hover timer is stopped while the service that runs it is still installed; after that the
    // service is taken out, so no pointer to the local object remains.
    MacTimer::KillTimer(kNoWindow, kHoverTimerId);
    InstallEventLoopTimers(nullptr);
}
