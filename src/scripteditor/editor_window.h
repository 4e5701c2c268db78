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
