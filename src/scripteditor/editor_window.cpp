/*
 * Builds the script editor's Tk window, with an outline of scripts beside a text view, and turns
 * its Tk events into calls on the editor. Bindings run Tcl commands that lead back into the
 * controller, which handles selection, clicks, closing and keys. Focus changes are gathered into
 * one idle check, which arms a key monitor while the window has the focus and disarms it
 * afterwards. Outline rows are identified by item ids built from script ids and file indexes, and
 * these are resolved against the current folder list when an event arrives.
 * InstallEditorWindowHooks supplies the factory and the shell's hooks.
 */
#include "scripteditor/editor_window.h"

#include <tcl.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "os/tk_key_text.h"
#include "platform/folders.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/text16.h"
#include "scripteditor/api_help_window.h"
#include "scripteditor/editor_assistance.h"
#include "scripteditor/editor_commands.h"
#include "scripteditor/editor_documents.h"
#include "scripteditor/editor_menu_bar.h"
#include "scripteditor/ripscript_files.h"
#include "scripteditor/ripscript_outline.h"
#include "scripteditor/tk_editor_text_view.h"
#include "scripting/ripscript_list.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/modal_window.h"
#include "shell/scripteditor_hooks.h"
#include "shell/tk_commands.h"
#include "shell/tk_host.h"
#include "view/main_view.h"

namespace {

constexpr char16_t kFramePreference[] = u"RipScriptEditor";
// Tk paths spell out the widget tree, so a parent such as this pane must be created before the
// widgets named beneath it.
constexpr const char* kPanes = ".ripScriptEditor.panes";
constexpr const char* kOutlineFrame = ".ripScriptEditor.panes.outline";
constexpr const char* kOutlineScroll = ".ripScriptEditor.panes.outline.scroll";
constexpr const char* kTextContainer = ".ripScriptEditor.panes.text";
// A binding tag, not a widget: its bindings take effect on the widgets whose tag list contains it.
constexpr const char* kKeyMonitorTag = "SonabelleEditorKeyMonitor";
constexpr const char* kLockImage = "sonabelle_outline_lock";

// Tcl command names are global to the interpreter. The controller creates these four and deletes
// them when it goes.
constexpr const char* kMenuActionCommand = "sonabelle_editor_menu_action";
constexpr const char* kValidateMenuCommand = "sonabelle_editor_menu_validate";
constexpr const char* kWindowCommand = "sonabelle_editor_window";
constexpr const char* kKeyCommand = "sonabelle_editor_key";

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 600;
constexpr int kOutlineWidth = 200;

// X's modifier bits in a key event's state.
constexpr int kShiftMask = 1;
constexpr int kControlMask = 4;
constexpr int kMod1Mask = 8;

std::string Argument(int objc, Tcl_Obj* const objv[], int index) {
    return index < objc ? Tcl_GetString(objv[index]) : "";
}

// A missing or non-numeric argument reads as 0. Passing no interpreter keeps Tcl from leaving an
// error message in the result.
int IntegerArgument(int objc, Tcl_Obj* const objv[], int index) {
    int value = 0;
    if (index >= objc || Tcl_GetIntFromObj(nullptr, objv[index], &value) != TCL_OK) return 0;
    return value;
}

// A failed call, an empty result and text without a leading number all give 0, so a caller can't
// tell these from a real zero.
int TkInteger(std::initializer_list<std::string_view> words) {
    const std::string text = TkCall(words).value_or("0");
    return text.empty() ? 0 : std::atoi(text.c_str());
}

// Splits on spaces alone and doesn't undo Tcl's braces or backslashes, so it suits lists whose
// elements need no quoting, such as the outline's item ids. Runs of spaces yield no empty words.
std::vector<std::string> Words(const std::string& list) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = list.find(' ', start);
        const size_t stop = end == std::string::npos ? list.size() : end;
        if (stop > start) words.push_back(list.substr(start, stop - start));
        start = stop + 1;
    }
    return words;
}

// The X keysyms from Shift_L to Hyper_R, which include the Control, Alt and Caps Lock keys.
bool IsModifierKeysym(unsigned long keysym) { return keysym >= 0xffe1 && keysym <= 0xffee; }

// The shown name without the lock mark, which Tk cannot draw: the row shows
// the lock image instead.
std::string RowText(std::u16string name) {
    constexpr std::u16string_view kLockMark = u"\U0001F512";
    // The mark is a surrogate pair in UTF-16, so its size is 2 and both units must go together.
    // Only the first mark found is removed.
    if (const size_t at = name.find(kLockMark); at != std::u16string::npos) name.erase(at, kLockMark.size());
    return U16ToUtf8(name);
}

// Script 12 becomes "s12" and its first file "s12:0". RowOfItem parses this form, so the two must
// change together.
std::string FolderItem(int32_t scriptId) { return "s" + std::to_string(scriptId); }

std::string FileItem(int32_t scriptId, size_t file) { return FolderItem(scriptId) + ":" + std::to_string(file); }

// The lock image, made once from the interface images; none without them.
std::string LockImage() {
    // The image belongs to the interpreter and not to the controller, so a later call finds it by
    // name and doesn't load the file again.
    if (TkCall({"image", "type", kLockImage})) return kLockImage;
    Text16 path[kPathCapacity] = {};
    ResourcePath(path, u"images/OutlineLock.png");
    // If the image can't be created, the empty name makes Tk draw the row without one.
    return TkCall({"image", "create", "photo", kLockImage, "-file", Text16ToUtf8(path)}).value_or("");
}

// Owns the Tk window and everything in it, and serves both as the editor's window and as the
// outline's view. Closing by the user merely hides the window; the widgets last until the
// destructor. Two of its Tcl commands capture this object, so they must not outlive it.
class SBRipScriptEditorWindowController final : public EditorWindow, public OutlineView {
public:
    SBRipScriptEditorWindowController() {
        // The commands come first so that they exist before a binding can fire. The outline gets
        // its view once the widgets are built, because ReloadOutline writes to the tree at once.
        CreateCommands();
        windowDidLoad();
        TheRipScriptOutline().SetView(this);
        ReloadOutline();
    }

    ~SBRipScriptEditorWindowController() override {
        // The outline is detached first so that it can't call a view being torn down. The text
        // view goes before the window that contains its widgets, and the commands go last, after
        // the bindings that name them have been destroyed.
        TheRipScriptOutline().SetView(nullptr);
        textView_.reset();
        TkCall({"destroy", kEditorWindowPath});
        Tcl_Interp* interp = TkRootInterpreter();
        for (const char* command : {kMenuActionCommand, kValidateMenuCommand, kWindowCommand, kKeyCommand}) {
            if (interp != nullptr) DeleteTkCommand(interp, command);
        }
    }

    EditorTextView& TextView() override { return *textView_; }

    void Show() override {
        // The window starts out withdrawn and returns to that state when closed, so it must be
        // mapped before it is raised and given the focus.
        TkCall({"wm", "deiconify", kEditorWindowPath});
        TkCall({"raise", kEditorWindowPath});
        TkCall({"focus", "-force", textView_->TextWidget()});
    }

    // At shut-down: the frame is kept for the next run.
    void Close() override {
        // A hidden window is skipped here: windowWillClose saves the frame when the user closes
        // the window.
        if (IsVisible()) SaveMainWindowFrame(kEditorWindowPath, kFramePreference);
        // The editor is told about the loss of key state here, without waiting for a focus event.
        if (key_) windowDidResignKey();
    }

    void SetTitle(const std::u16string& title) override {
        TkCall({"wm", "title", kEditorWindowPath, U16ToUtf8(title)});
    }

    bool IsVisible() const override {
        const std::string state = TkCall({"wm", "state", kEditorWindowPath}).value_or("");
        // A withdrawn or iconified window counts as not visible.
        return state == "normal" || state == "zoomed";
    }

    bool HasTextFocus() const override { return textView_->HasTextFocus(); }

    void ReloadOutline() override {
        // The selection and the open folders must be read before the rows are deleted. The file is
        // remembered by script id and name, since its index, and with it its item id, can differ
        // in the new list.
        const std::optional<std::pair<int32_t, std::u16string>> selected = SelectedFile();
        std::set<std::string> open;
        // The empty item is the tree's invisible root, so its children are the folder rows.
        for (const std::string& item : Words(TkCall({kEditorOutlinePath, "children", ""}).value_or(""))) {
            if (TkCall({kEditorOutlinePath, "item", item, "-open"}).value_or("0") == "1") open.insert(item);
        }
        // Deleting the folder rows takes the file rows beneath them along.
        TkCall({kEditorOutlinePath, "delete", TkCall({kEditorOutlinePath, "children", ""}).value_or("")});
        const std::string lock = LockImage();
        for (const OutlineFolder& folder : TheRipScriptOutline().Folders()) {
            const std::string item = FolderItem(folder.scriptId);
            // Because the item id comes from the script id, a folder that was open is recognised
            // and opened again even if its place in the list has changed.
            TkCall({kEditorOutlinePath, "insert", "", "end", "-id", item, "-text", RowText(folder.name), "-image",
                    folder.locked ? lock : "", "-open", open.contains(item) ? "1" : "0"});
            for (size_t file = 0; file < folder.files.size(); ++file) {
                TkCall({kEditorOutlinePath, "insert", item, "end", "-id", FileItem(folder.scriptId, file), "-text",
                        U16ToUtf8(folder.files[file])});
            }
        }
        // Recorded before the selection is set, so that the event that follows can be recognised
        // as the program's own. It stays empty when the folder or file has gone, and setting an
        // empty selection then clears the tree's.
        shownSelection_.clear();
        if (selected) {
            const int folder = TheRipScriptOutline().FolderOf(selected->first);
            if (folder >= 0) {
                const auto& files = TheRipScriptOutline().Folders()[static_cast<size_t>(folder)].files;
                const auto found = std::find(files.begin(), files.end(), selected->second);
                if (found != files.end()) shownSelection_ = FileItem(selected->first, static_cast<size_t>(found - files.begin()));
            }
        }
        TkCall({kEditorOutlinePath, "selection", "set", shownSelection_});
    }

    void SelectOutlineFile(size_t folder, size_t file) override {
        // The folder index must be valid, as at() throws otherwise. A file without a row in the
        // tree is ignored further down.
        const OutlineFolder& row = TheRipScriptOutline().Folders().at(folder);
        const std::string item = FileItem(row.scriptId, file);
        if (TkCall({kEditorOutlinePath, "exists", item}).value_or("0") != "1") return;
        TkCall({kEditorOutlinePath, "item", FolderItem(row.scriptId), "-open", "1"});
        // Must precede the selection call, or the resulting event would look like a click and open
        // the file.
        shownSelection_ = item;
        TkCall({kEditorOutlinePath, "selection", "set", item});
        TkCall({kEditorOutlinePath, "see", item});
    }

    // Takes a point relative to the window and passes it on relative to the text widget. With the
    // window at screen x 100 and the text at 320, x 250 becomes 250 - 220 = 30. Over the outline
    // the result can be negative.
    void MouseMoved(int x, int y) {
        const std::string& text = textView_->TextWidget();
        OnEditorMouseMoved(x - (TkInteger({"winfo", "rootx", text}) - TkInteger({"winfo", "rootx", kEditorWindowPath})),
                           y - (TkInteger({"winfo", "rooty", text}) - TkInteger({"winfo", "rooty", kEditorWindowPath})));
    }

private:
    // A row of the outline: its folder's index and its file's (-1 for the
    // folder's own row); none for an item the outline no longer holds.
    struct Row {
        size_t folder;
        int file;
    };

    // Checks an item id against the current folder list, so an id left over from an earlier list
    // can't give an index out of range. The empty id, from no selection or a click beside the
    // rows, gives none.
    std::optional<Row> RowOfItem(const std::string& item) const {
        if (item.size() < 2 || item[0] != 's') return std::nullopt;
        const size_t colon = item.find(':');
        // For "s12:3" the colon is at 3, so the substring is "12:", and atoi stops at the colon
        // and gives 12. Without a colon the rest of the id is taken.
        const int folder = TheRipScriptOutline().FolderOf(std::atoi(item.substr(1, colon).c_str()));
        if (folder < 0) return std::nullopt;
        if (colon == std::string::npos) return Row{static_cast<size_t>(folder), -1};
        const int file = std::atoi(item.substr(colon + 1).c_str());
        if (file < 0 || static_cast<size_t>(file) >= TheRipScriptOutline().Folders()[static_cast<size_t>(folder)].files.size()) {
            return std::nullopt;
        }
        return Row{static_cast<size_t>(folder), file};
    }

    // The tree's browse mode allows one selected item at most, so the answer can be read as a
    // single id. The name is returned as a copy and doesn't depend on the folder list afterwards.
    std::optional<std::pair<int32_t, std::u16string>> SelectedFile() const {
        const std::optional<Row> row = RowOfItem(TkCall({kEditorOutlinePath, "selection"}).value_or(""));
        if (!row || row->file < 0) return std::nullopt;
        const OutlineFolder& folder = TheRipScriptOutline().Folders()[row->folder];
        return std::pair{folder.scriptId, folder.files[static_cast<size_t>(row->file)]};
    }

    void CreateCommands() {
        Tcl_Interp* interp = TkRootInterpreter();
        CreateTkCommand(interp, kMenuActionCommand, [](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
            RunEditorMenuAction(Argument(objc, objv, 1));
            return TCL_OK;
        });
        CreateTkCommand(interp, kValidateMenuCommand, [](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
            ValidateEditorMenu(Argument(objc, objv, 1));
            return TCL_OK;
        });
        // The arguments follow the order of the monitor's bindings: press flag, keysym number,
        // modifier state and text. The result goes back to Tk, where TCL_BREAK stops the widget's
        // remaining bindings for that key.
        CreateTkCommand(interp, kKeyCommand, [this](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
            return KeyMonitor(IntegerArgument(objc, objv, 1) != 0, static_cast<unsigned long>(IntegerArgument(objc, objv, 2)),
                              IntegerArgument(objc, objv, 3), Argument(objc, objv, 4));
        });
        CreateTkCommand(interp, kWindowCommand, [this](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
            return WindowEvent(objc, objv);
        });
    }

    // The first argument names the event and the rest depend on it. An unknown name does nothing.
    int WindowEvent(int objc, Tcl_Obj* const objv[]) {
        const std::string event = Argument(objc, objv, 1);
        if (event == "focus") {
            ScheduleKeyCheck();
        } else if (event == "keycheck") {
            // Cleared before the check, so that a focus change during it can schedule another.
            keyCheckPending_ = false;
            CheckKey();
        } else if (event == "close") {
            windowWillClose();
        } else if (event == "select") {
            outlineViewSelectionDidChange();
        } else if (event == "double") {
            doubleClick(IntegerArgument(objc, objv, 2), IntegerArgument(objc, objv, 3));
            // Stops the tree's own double-click binding, which would otherwise toggle the folder
            // after doubleClick has dealt with it.
            return TCL_BREAK;
        } else if (event == "context") {
            PostContextMenu(IntegerArgument(objc, objv, 2), IntegerArgument(objc, objv, 3),
                            IntegerArgument(objc, objv, 4), IntegerArgument(objc, objv, 5));
        } else if (event == "contextitem") {
            // The number is the one PostContextMenu wrote into the menu entry's command.
            TheRipScriptOutline().RunCommand(static_cast<RipScriptFileCommandId>(IntegerArgument(objc, objv, 2)));
        }
        return TCL_OK;
    }

    void windowDidLoad() {
        TkCall({"toplevel", kEditorWindowPath});
        // Withdrawn at once, so the window isn't seen while it is being built and stays hidden
        // until Show.
        TkCall({"wm", "withdraw", kEditorWindowPath});
        if (!ApplySavedMainWindowFrame(kEditorWindowPath, kFramePreference)) {
            TkCall({"wm", "geometry", kEditorWindowPath,
                    std::to_string(kDefaultWidth) + "x" + std::to_string(kDefaultHeight)});
        }
        BuildEditorMenuBar(kEditorMenuBarPath);
        BindMenuItems(kEditorMenuBarPath, kMenuActionCommand, kValidateMenuCommand);
        TkCall({kEditorWindowPath, "configure", "-menu", kEditorMenuBarPath});

        TkCall({"ttk::panedwindow", kPanes, "-orient", "horizontal"});
        TkCall({"pack", kPanes, "-fill", "both", "-expand", "1"});
        TkCall({"ttk::frame", kOutlineFrame, "-width", std::to_string(kOutlineWidth)});
        TkCall({"ttk::treeview", kEditorOutlinePath, "-show", "tree", "-selectmode", "browse", "-yscrollcommand",
                std::string(kOutlineScroll) + " set"});
        TkCall({"ttk::scrollbar", kOutlineScroll, "-orient", "vertical", "-command",
                std::string(kEditorOutlinePath) + " yview"});
        // The scrollbar is packed before the tree because Tk's packer hands out space in that
        // order: in a narrow window the tree shrinks first.
        TkCall({"pack", kOutlineScroll, "-side", "right", "-fill", "y"});
        TkCall({"pack", kEditorOutlinePath, "-side", "left", "-fill", "both", "-expand", "1"});
        TkCall({"ttk::frame", kTextContainer});
        // With weight 0 against 1, extra width goes to the text when the window grows and the
        // outline keeps its own.
        TkCall({kPanes, "add", kOutlineFrame, "-weight", "0"});
        TkCall({kPanes, "add", kTextContainer, "-weight", "1"});
        textView_ = std::make_unique<TkEditorTextView>(kTextContainer);

        const std::string window = kWindowCommand;
        TkCall({"bind", kEditorOutlinePath, "<<TreeviewSelect>>", window + " select"});
        // The widget-relative %x %y serve to find the row. The context menu also needs the screen
        // position, %X %Y, to be posted at.
        TkCall({"bind", kEditorOutlinePath, "<Double-Button-1>", window + " double %x %y"});
        TkCall({"bind", kEditorOutlinePath, "<Button-3>", window + " context %x %y %X %Y"});
        // The toplevel's tag is on every widget inside it.
        TkCall({"bind", kEditorWindowPath, "<FocusIn>", window + " focus"});
        TkCall({"bind", kEditorWindowPath, "<FocusOut>", window + " focus"});
        // Replaces Tk's default, which would destroy the window together with its text.
        TkCall({"wm", "protocol", kEditorWindowPath, "WM_DELETE_WINDOW", window + " close"});
        TkCall({"menu", kEditorContextMenuPath, "-tearoff", "0", "-title", "Context"});
        const std::string key = kKeyCommand;
        // These bindings lie idle until SetKeyMonitor puts the tag on the window's widgets.
        TkCall({"bind", kKeyMonitorTag, "<KeyPress>", key + " 1 %N %s %A"});
        TkCall({"bind", kKeyMonitorTag, "<KeyRelease>", key + " 0 %N %s %A"});
    }

    // Focus events come in pairs as the focus moves between widgets: the
    // window's key state is read once both have arrived.
    void ScheduleKeyCheck() {
        // One pending check is enough, since CheckKey reads the focus as it is when it runs and
        // not from the events.
        if (keyCheckPending_) return;
        keyCheckPending_ = true;
        TkCall({"after", "idle", std::string(kWindowCommand) + " keycheck"});
    }

    void CheckKey() {
        const std::string focus = TkCall({"focus"}).value_or("");
        const std::string window = kEditorWindowPath;
        // The added dot limits the match to widgets inside this window; a sibling whose path
        // merely begins with the same letters doesn't count. An empty focus, when another
        // application has it, means not key.
        const bool key = focus == window || focus.starts_with(window + ".");
        // Focus moving between two widgets of the window leaves the state unchanged, so the editor
        // hears nothing of it.
        if (key == key_) return;
        if (key) {
            windowDidBecomeKey();
        } else {
            windowDidResignKey();
        }
    }

    void windowDidBecomeKey() {
        // The bracket lasts to the end of the method, so both the editor's reaction and the arming
        // of the monitor happen inside it.
        UiCommandBracket bracket;
        key_ = true;
        OnEditorWindowKeyChange(true);
        SetKeyMonitor(true);
    }

    void windowDidResignKey() {
        UiCommandBracket bracket;
        key_ = false;
        OnEditorWindowKeyChange(false);
        SetKeyMonitor(false);
    }

    // The monitor's tag goes first on every widget of the window.
    void SetKeyMonitor(bool armed) {
        // The release of a held key may go to another window once the focus has left, and a stale
        // entry would make the next press look like a repeat.
        heldKeys_.clear();
        std::vector<std::string> widgets{kEditorWindowPath};
        for (size_t at = 0; at < widgets.size(); ++at) {
            const std::string& widget = widgets[at];
            std::vector<std::string> tags = Words(TkCall({"bindtags", widget}).value_or(""));
            const bool tagged = !tags.empty() && tags.front() == kKeyMonitorTag;
            // In front, the monitor sees a key before the widget's own and class bindings, and can
            // therefore withhold it from them.
            if (armed && !tagged) tags.insert(tags.begin(), kKeyMonitorTag);
            if (!armed && tagged) tags.erase(tags.begin());
            if (armed != tagged) {
                std::string list;
                for (const std::string& tag : tags) list += (list.empty() ? "" : " ") + tag;
                TkCall({"bindtags", widget, list});
            }
            // The children are listed before anything is appended. The reference to the current
            // widget must not be used after that, because growth can move the vector's strings.
            for (std::string& child : Words(TkCall({"winfo", "children", widget}).value_or(""))) {
                widgets.push_back(std::move(child));
            }
        }
    }

    // Offers a key to the editor first, then to the menu if Control is down, and otherwise leaves
    // it to the widget. TCL_OK lets Tk's other bindings run, TCL_BREAK ends the key here.
    int KeyMonitor(bool press, unsigned long keysym, int state, const std::string& text) {
        if (IsModifierKeysym(keysym)) return TCL_OK;
        const int32_t virtualKey = VirtualKeyFromKeysym(static_cast<uint32_t>(keysym));
        const uint8_t character = KeyEventCharacter(keysym, text);
        if (virtualKey < 0 && character == 0) return TCL_OK;
        // Packs the virtual key into the second byte and the character into the lowest. Virtual
        // key 0x24 with character 0x0D gives 0x240D.
        const int32_t keyEvent = ((virtualKey >= 0 ? virtualKey : kNoVirtualKeyByte) & 0xff) << 8 | character;
        const int32_t code = MapKeyToCharCode(keyEvent);
        // With detectable repeat a held key repeats its press alone.
        const bool keyDown = press && !heldKeys_.contains(keysym);
        // The set is updated after keyDown has been worked out; otherwise a first press would
        // already find itself held.
        if (press) {
            heldKeys_.insert(keysym);
        } else {
            heldKeys_.erase(keysym);
        }
        int32_t modifiers = 0;
        // Control stands in for the Command modifier and Mod1 for Option.
        if ((state & kControlMask) != 0) modifiers |= kModifierCommand;
        if ((state & kShiftMask) != 0) modifiers |= kModifierShift;
        if ((state & kMod1Mask) != 0) modifiers |= kModifierOption;
        UiCommandBracket bracket;
        if (OnEditorKey(code, keyDown, modifiers)) return TCL_BREAK;
        // Tests the press and not keyDown, so a menu command repeats while its Control key is
        // held.
        if (!press || (state & kControlMask) == 0) return TCL_OK;
        // A Control key the editor lets through is the menu's, or nothing.
        const std::string_view selector = EditorMenuAcceleratorSelector(code, (state & kShiftMask) != 0);
        if (!selector.empty() && EditorMenuActionEnabled(selector)) RunEditorMenuAction(selector);
        // Reached for disabled and unassigned Control keys too, which keeps the text widget's
        // built-in Control bindings from acting on them.
        return TCL_BREAK;
    }

    // Hides the window without destroying it, so Show can bring it back with its contents. The
    // frame is saved while the window is still on screen.
    void windowWillClose() {
        textView_->Cancel();
        ShowApiInfo(nullptr, false, nullptr);
        editorAssistance().CancelHoverDescription();
        SaveMainWindowFrame(kEditorWindowPath, kFramePreference);
        // Reported here directly; key_ is then false, so a later focus check that finds the window
        // without the focus does nothing more.
        if (key_) windowDidResignKey();
        TkCall({"wm", "withdraw", kEditorWindowPath});
    }

    void outlineViewSelectionDidChange() {
        const std::string item = TkCall({kEditorOutlinePath, "selection"}).value_or("");
        // The program's own selection ends here, and so does an empty one after a reload that
        // selected nothing.
        if (item == shownSelection_) return;
        // Forgotten once another row is chosen. If the program selected "s12:0" and the user picks
        // "s12:1", a later click on "s12:0" counts as the user's and opens the file.
        shownSelection_.clear();
        UiCommandBracket bracket;
        const std::optional<Row> row = RowOfItem(item);
        if (!row || row->file < 0) return;
        const OutlineFolder& folder = TheRipScriptOutline().Folders()[row->folder];
        // A copy, so the name stays valid even if opening the file changes the folder list.
        const std::u16string name = folder.files[static_cast<size_t>(row->file)];
        const SBRipScript* record = FindRipScriptById(folder.scriptId);
        if (record != nullptr && name.ends_with(u".py")) OpenRipScriptFile(*record, name);
    }

    void doubleClick(int x, int y) {
        UiCommandBracket bracket;
        const std::string item = TkCall({kEditorOutlinePath, "identify", "item", std::to_string(x), std::to_string(y)}).value_or("");
        const std::optional<Row> row = RowOfItem(item);
        // File rows are left out, since selecting one already opens it.
        if (!row || row->file >= 0) return;
        // An open folder is just closed. For a closed one the script's main file is opened, and
        // the row isn't expanded here.
        if (TkCall({kEditorOutlinePath, "item", item, "-open"}).value_or("0") == "1") {
            TkCall({kEditorOutlinePath, "item", item, "-open", "0"});
            return;
        }
        if (const SBRipScript* record = FindRipScriptById(TheRipScriptOutline().Folders()[row->folder].scriptId)) {
            OpenRipScriptMainFile(*record);
        }
    }

    void PostContextMenu(int x, int y, int rootX, int rootY) {
        const std::string item = TkCall({kEditorOutlinePath, "identify", "item", std::to_string(x), std::to_string(y)}).value_or("");
        const std::optional<Row> row = RowOfItem(item);
        if (!row) return;
        const std::vector<OutlineMenuItem> items = TheRipScriptOutline().ContextMenu(row->folder, row->file);
        // The one menu widget is reused, so the entries of the previous row must go first.
        TkCall({kEditorContextMenuPath, "delete", "0", "end"});
        for (const OutlineMenuItem& entry : items) {
            TkCall({kEditorContextMenuPath, "add", "command", "-label", U16ToUtf8(entry.title), "-command",
                    std::string(kWindowCommand) + " contextitem " + std::to_string(static_cast<int>(entry.command))});
        }
        // A row without commands shows no menu at all.
        if (!items.empty()) TkCall({"tk_popup", kEditorContextMenuPath, std::to_string(rootX), std::to_string(rootY)});
    }

    // Null until windowDidLoad creates it, then present until the destructor.
    std::unique_ptr<TkEditorTextView> textView_;
    // The key state last reported to the editor, which may lag behind Tk's focus until the idle
    // check runs.
    bool key_ = false;
    bool keyCheckPending_ = false;
    // Keysyms pressed and not yet released, used to tell a first press from a repeat.
    std::set<unsigned long> heldKeys_;
    // The file row the program itself selected: its selection event opens
    // nothing.
    std::string shownSelection_;
};

SBRipScriptEditorWindowController* TheController() {
    // Null when there is no editor window or it is of another class, so callers must test the
    // result.
    return dynamic_cast<SBRipScriptEditorWindowController*>(TheEditorWindow());
}

}  // namespace

void InstallEditorWindowHooks() {
    SetEditorWindowFactory([]() -> std::unique_ptr<EditorWindow> {
        // Without a Tk interpreter no window can be built, and the factory's caller gets null.
        if (TkRootInterpreter() == nullptr) return nullptr;
        return std::make_unique<SBRipScriptEditorWindowController>();
    });
    ShellScriptEditorHooks& shell = shellScriptEditorHooks();
    shell.IsEditorWindow = [](const char* window) {
        // The paths are compared as text, not as pointers. The controller is tested first, so the
        // name isn't read when there is no editor window.
        return TheController() != nullptr && std::string_view(window) == kEditorWindowPath;
    };
    shell.EditorMouseMoved = [](const char* window, int x, int y) {
        if (SBRipScriptEditorWindowController* controller = TheController();
            controller != nullptr && std::string_view(window) == kEditorWindowPath) {
            // The shell's coordinates are taken as relative to the editor window; MouseMoved
            // shifts them to the text widget.
            controller->MouseMoved(x, y);
        }
    };
}
