#pragma once
// The shell's dialogs and sheets: Tk toplevels built from C++. Every Tk call
// goes through the root's tkinter under a ScriptLock (shell/script_lock.h);
// buttons and bindings reach C++ through Tcl commands made with
// CreateTkCommand (shell/tk_commands.h), so their handlers run through the
// handler gate without the interpreter lock.
//
// A dialog runs modally (RunModal: a local grab and a wait until a handler
// ends it) or as a sheet over the main window (BeginSheet: the same grab,
// no wait; its own buttons end it).
//
// Main thread only.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs one Tk command (its words as UTF-8) through tkinter under the lock
// and answers its result as UTF-8 (a list's items joined by spaces); none
// when there is no Tk root or the command failed.
std::optional<std::string> TkCall(std::initializer_list<std::string_view> words);
std::optional<std::string> TkCall(const std::vector<std::string>& words);

// The window that dialogs are transient for and that sheets cover: the main
// window once it exists, the hidden root (".") until then.
void SetDialogParentWindow(std::string path);
const std::string& DialogParentWindow();

// The frame of an interface handler: hands the document to waiting scripts
// for the handler's time and takes it back for the interface afterwards.
class UiCommandBracket {
public:
    UiCommandBracket();
    ~UiCommandBracket();
    UiCommandBracket(const UiCommandBracket&) = delete;
    UiCommandBracket& operator=(const UiCommandBracket&) = delete;
};

class ModalWindow {
public:
    // Result codes of a run.
    static constexpr int kCancelled = 0;
    static constexpr int kConfirmed = 1;

    // Makes the toplevel `path` (replacing a window of that path), withdrawn,
    // with the title.
    ModalWindow(std::string path, std::string_view title);
    // Destroys the window when it is still open and deletes its commands.
    ~ModalWindow();
    ModalWindow(const ModalWindow&) = delete;
    ModalWindow& operator=(const ModalWindow&) = delete;

    const std::string& Path() const { return path_; }
    // The path of a child widget of the window.
    std::string Widget(std::string_view name) const;
    // The name of a global Tcl variable of this window (unset with it).
    std::string Variable(std::string_view name);

    // Makes a Tcl command that runs the handler and answers its name; the
    // command goes with the window's object.
    std::string Command(std::string_view name, std::function<void()> handler);

    // Makes the frame "buttons" (for the caller to place) with "OK", the
    // default button, and "Cancel" running the handlers; Return runs the
    // first, Escape and the window's close box the second. With okFirst OK
    // stands left of Cancel, else right of it. Answers the frame's path.
    std::string AddOkCancelButtons(std::function<void()> ok, std::function<void()> cancel, bool okFirst = false);

    // Shows the window centred over the parent window (on the screen while
    // the parent is hidden) with the keyboard focus on `focus` (a child name,
    // empty for the window) and a local grab, and waits until the window is
    // ended or destroyed. Answers the code given to End, kCancelled when it
    // was destroyed otherwise (a quit destroys it) or, without showing it,
    // while the program quits.
    int RunModal(std::string_view focus = {});
    // Shows the window at the top of the parent window with the grab and the
    // focus, and returns at once.
    void BeginSheet(std::string_view focus = {});
    // Releases the grab, gives the focus back and destroys the window; the
    // run answers the code.
    void End(int code);

    bool IsOpen() const;
    // The code of the last End; none before.
    std::optional<int> EndCode() const { return code_; }

private:
    void Show(bool sheet, std::string_view focus);

    std::string path_;
    std::string focus_;  // the widget that holds the focus while shown
    std::vector<std::string> commands_;
    std::vector<std::string> variables_;
    std::optional<int> code_;
};
