#pragma once
// The display tests' text view: a TkEditorTextView filling a 640 x 400 test
// toplevel at the screen's top left, showing one document. A fixture sets
// the view up in three steps (the window and view, then its own settings,
// then Show) and tears it down with TearDown.

#include "../../support/dialog_fixture.h"

#include <memory>

#include "scripteditor/editor_text_document.h"
#include "scripteditor/tk_editor_text_view.h"

class EditorViewWindowTest : public ::testing::Test {
protected:
    static constexpr const char* kWindow = ".editor";
    static constexpr const char* kFrame = ".editor.view";

    void SetUp() override {
        tk_.SetUp();
        dialog_test::Tk({"toplevel", kWindow});
        dialog_test::Tk({"wm", "geometry", kWindow, "640x400+0+0"});
        dialog_test::Tk({"frame", kFrame});
        dialog_test::Tk({"pack", kFrame, "-fill", "both", "-expand", "1"});
        view_ = std::make_unique<TkEditorTextView>(kFrame);
        view_->SetDocument(&document_);
    }
    // Waits until the view is on the screen and gives its text the focus.
    void Show() {
        dialog_test::WaitShown(view_->TextWidget());
        dialog_test::Tk({"focus", "-force", view_->TextWidget()});
        dialog_test::Tk({"update"});
    }
    void TearDown() override {
        view_.reset();
        dialog_test::Tk({"destroy", kWindow});
        tk_.TearDown();
    }

    dialog_test::DialogTk tk_;
    EditorTextDocument document_;
    std::unique_ptr<TkEditorTextView> view_;
};
