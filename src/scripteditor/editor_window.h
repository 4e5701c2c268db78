#pragma once
// The editor window as the editor's logic sees it: the one text view, and
// the window's title, visibility and focus. The window itself is built by a
// factory installed at start-up (tests install one of their own); the logic
// makes the window on its first use and keeps it until the editor closes.
//
// Main thread only.

#include <memory>
#include <string>

class EditorTextView;

class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    virtual EditorTextView& TextView() = 0;
    // Brings the window on screen and in front.
    virtual void Show() = 0;
    virtual void Close() = 0;
    virtual void SetTitle(const std::u16string& title) = 0;
    virtual bool IsVisible() const = 0;
    // The window is the key window and the text view (or a view inside it)
    // has the keyboard focus.
    virtual bool HasTextFocus() const = 0;
};

using EditorWindowFactory = std::unique_ptr<EditorWindow> (*)();

// Null: no window can be made, and the editor does not open.
void SetEditorWindowFactory(EditorWindowFactory factory);
EditorWindowFactory CurrentEditorWindowFactory();

// The program's editor window: a Tk toplevel with the editor's menu bar and
// a paned window holding the outline of every RipScript and its files
// (mirroring TheRipScriptOutline()) beside the text view. Its frame is kept
// as the preference "RipScriptEditor"; closing it only withdraws it. While
// the keyboard focus is inside it, it is the key window: a key monitor sees
// every key before the widget with the focus, and Control keys run the
// editor menu's accelerators.
inline constexpr const char* kEditorWindowPath = ".ripScriptEditor";
inline constexpr const char* kEditorMenuBarPath = ".ripScriptEditor.menu";
inline constexpr const char* kEditorOutlinePath = ".ripScriptEditor.panes.outline.tree";
inline constexpr const char* kEditorContextMenuPath = ".ripScriptEditor.context";

// Installs the window's factory and the shell's calls for pointer moves over
// the window.
void InstallEditorWindowHooks();
