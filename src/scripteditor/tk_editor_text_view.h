#pragma once
// The script editor's text view on Tk's text widget: the EditorTextView
// (editor_text_view.h) with a renderer that shows the current document in a
// text widget with its scroll bars, made in a Tk frame that the caller gives
// (the editor window, or a test's toplevel).
//
// The model is the one truth. The widget's command is renamed and replaced
// by a proxy that turns the edits, caret and selection changes and scrolls
// that Tk's own pointer bindings, the scroll bars and any other Tcl ask of
// the widget into the view's input, and passes every other subcommand on;
// the renderer then shows the model's result. Keys are the view's own
// bindings, placed before the widget's class: a printable key enters as
// typed text (its text as Tk's input method gave it), Return, Tab, BackSpace,
// Delete and Escape as the view's keys, the arrow, Home, End and page keys
// as caret moves (with the completion list open, the list's keys), Control
// with Z, Shift+Z or Y, X, C, V and A as undo, redo, cut, copy, paste and
// select all; other Control keys are left to the window's bindings (the
// editor's menu accelerators), and Tk's own Control bindings are not used.
// The clipboard is Tk's CLIPBOARD selection.
//
// What Tk cannot draw is approximated: styles are tags (one per style
// number, re-tagged over the restyled lines only); indicators are tags above
// them (boxes as the colour mixed at its alpha over the default background
// with a one-pixel border, plain as an underline in the colour, dots as a
// stippled background); brace highlights are the tags of styles 34 and 35;
// an annotation reserves its height below its line and a label in the
// annotation style is placed there; indentation guides are one-pixel frames
// placed at each indentation level of the visible lines; whitespace in the
// indentation is shown as struck-out tabs and stippled spaces. Labels and
// frames are placed over the text, never embedded, so every Tk index is a
// text position. Bytes that are not UTF-8 show as their Latin-1 characters
// and characters outside the Basic Multilingual Plane as Tk's pairs; both
// map back to the model's bytes (tk_text_positions.h).
//
// UpdateUi is sent from an idle call of the Tk loop, once per turn, after the
// widget showed the change and the annotations and guides were placed.
//
// Main thread only, once the Tk root exists.

#include <string>

#include "scripteditor/editor_text_view.h"

class TkTextRenderer;

class TkEditorTextView : public EditorTextView {
public:
    // Builds the view in the frame (an existing Tk window path): the text
    // widget and its scroll bars fill it; the completion list is a toplevel
    // of its own.
    explicit TkEditorTextView(const std::string& frame);
    ~TkEditorTextView() override;

    // The text widget's path; its command is the view's proxy.
    const std::string& TextWidget() const;
    // The completion list's toplevel.
    const std::string& CompletionWindow() const;
    // What the widget holds, as UTF-8 with "\n" ending each line but the last.
    std::string WidgetText() const;
    // False once the widget was destroyed with its window.
    bool WidgetExists() const;

private:
    TkTextRenderer* tk_;
};
