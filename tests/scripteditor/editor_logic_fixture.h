/*
 * Each test runs against process-wide state: the timer source, the window factory, the editor
 * state, the assistance table and the list of recorded calls. SetUp puts test versions of these in
 * place after the store's own SetUp, and TearDown closes the editor first and then takes them out
 * again. In between, a test makes a script on disk, opens it through the real entry point, acts on
 * the view and reads the text, the file or the recorded calls. The static accessors look up the
 * current window on each call, so they need an editor that is open.
 */
#pragma once
// The script editor's logic on a window made of the headless text view,
// over a temporary RipScripts folder, with its timers on a manual loop and
// its alerts scripted. The calls into completion and call-argument help are
// replaced by recorders that write each call into `assistCalls`.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/timers.h"
#include "ripscript_store_fixture.h"
#include "scripteditor/completion.h"
#include "scripteditor/editor_assistance.h"
#include "scripteditor/editor_documents.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/editor_window.h"
#include "scripteditor/headless_renderer.h"

namespace editor_test {

class HeadlessEditorWindow : public EditorWindow {
public:
    HeadlessEditorWindow() : view(std::make_unique<HeadlessRenderer>()) {}
    EditorTextView& TextView() override { return view; }
    void Show() override { visible = true; }
    void Close() override { visible = false; }
    void SetTitle(const std::u16string& text) override { title = U16ToUtf8(text); }
    bool IsVisible() const override { return visible; }
    bool HasTextFocus() const override { return focus; }

    EditorTextView view;
    std::string title;
    bool visible = false;
    bool focus = true;
};

// Being inline with a local static, this gives one list to every source file that includes the
// header. It lives as long as the process, so SetUp has to empty it.
inline std::vector<std::string>& AssistCalls() {
    static std::vector<std::string> calls;
    return calls;
}

}  // namespace editor_test

class EditorLogicTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        InstallEventLoopTimers(&timers_);
        SetEditorWindowFactory([]() -> std::unique_ptr<EditorWindow> {
            return std::make_unique<editor_test::HeadlessEditorWindow>();
        });
        TheEditorState() = EditorState{};
        // The copy has to be taken before RecordAssistance overwrites the table; taken later,
        // TearDown would put the recorders back instead of the real functions.
        savedAssistance_ = editorAssistance();
        RecordAssistance();
        // The hover description's timer asks for completions when it fires.
        SetCompletionQuery([](const char*, int32_t, int32_t, int32_t*, const char**) -> const char* {
            // Returning null gives the timer no completions, so a test sees only that the query
            // was made.
            Record("hover");
            return nullptr;
        });
        // Cleared last, so that nothing recorded by an earlier test or during the set-up is left
        // in the list.
        editor_test::AssistCalls().clear();
    }
    void TearDown() override {
        // Closing comes first, while the recorders, the window factory and the manual timers are
        // still installed for whatever the closing calls.
        CloseRipScriptEditor();
        editorAssistance() = savedAssistance_;
        SetCompletionQuery(nullptr);
        SetEditorWindowFactory(nullptr);
        InstallEventLoopTimers(nullptr);
        RipScriptStoreTest::TearDown();
    }

    // A RipScript with its run file, found by the store; its id.
    int32_t MakeScript(const std::string& folder, const std::string& runFile) {
        // The folder must exist before the rebuild, and the rebuild must run before the lookup,
        // which finds the script by its folder name and reads its id.
        AddScript(folder, runFile);
        RebuildRipScriptList(false, false);
        return static_cast<int32_t>(Script(Utf8ToU16(folder))->id);
    }
    static script_test::fs::path RunFile(const std::string& folder) {
        return script_test::RipScriptsFolder() / folder / "run.py";
    }
    static std::u16string PathText(const script_test::fs::path& path) { return Utf8ToU16(path.string()); }

    // Opens the file (the run file by default) of the RipScript.
    bool Open(int32_t id, const std::string& file = {}, int32_t line = -1, int32_t column = -1,
              const char16_t* message = nullptr) {
        // The string is held in a local because the call below gets a pointer into it. With an
        // empty file name a null pointer is passed instead, which selects the run file.
        const std::u16string path = file.empty() ? std::u16string() : PathText(file);
        return OpenRipScriptInEditor(id, file.empty() ? nullptr : path.c_str(), line, column, message, false);
    }

    static editor_test::HeadlessEditorWindow& Window() {
        // The cast holds because the factory set in SetUp makes no other kind of window.
        return static_cast<editor_test::HeadlessEditorWindow&>(*TheEditorWindow());
    }
    static EditorTextView& View() { return *EditorView(); }
    static HeadlessRenderer& Renderer() { return static_cast<HeadlessRenderer&>(View().Renderer()); }
    static std::string Text() { return View().Text(0, View().Length()); }
    static std::string LineText(int line) {
        return View().Text(View().PositionFromLine(line), View().LineEndPosition(line));
    }
    static std::string FileText(const script_test::fs::path& path) {
        // Binary mode keeps CR LF and lone CR bytes as they are on disk, so line ends can be
        // compared exactly.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Types at the end of the text as the user would.
    static void TypeAtEnd(const std::string& text) {
        View().GotoPosition(View().Length());
        View().TypeText(text);
    }

    ManualTimerLoop timers_;

private:
    // Static, so the recorders can call it without capturing the test object.
    static void Record(const std::string& call) { editor_test::AssistCalls().push_back(call); }
    static void RecordAssistance() {
        EditorAssistance& a = editorAssistance();
        a.OnEditorCharAdded = [](int32_t c) { Record("char " + std::to_string(c)); };
        a.ShowEntryDescription = [](const std::string& entry) { Record("describe " + entry); };
        a.CancelHoverDescription = [] { Record("cancel-hover"); };
        a.TrackCallSpan = [](int32_t p, const std::string& text, int32_t close) {
            // The text is logged by its size in bytes: position 4, text "a, b" and close 9 give
            // "track 4 4 9".
            Record("track " + std::to_string(p) + " " + std::to_string(text.size()) + " " + std::to_string(close));
        };
        a.NoteTextModified = [](int32_t type, int32_t p, int32_t length, int32_t lines, const std::string& text) {
            Record("modified " + std::to_string(type) + " " + std::to_string(p) + " " + std::to_string(length) + " " +
                   std::to_string(lines) + " '" + text + "'");
        };
        a.TabifyInsertedText = [] { Record("tabify"); };
        a.ApplyCompletionTemplate = [](int32_t p, const std::string& text) {
            Record("template " + std::to_string(p) + " " + text);
        };
        // The second argument is left out of the record. Returning true tells the caller that the
        // move was made.
        a.MoveToParameter = [](int32_t direction, int32_t) {
            Record("parameter " + std::to_string(direction));
            return true;
        };
        a.EndCallSession = [] {
            Record("end-call");
            // The recorder also empties the span in the shared state, so that code reading it
            // afterwards finds the call session over.
            TheEditorState().callSpan = {};
        };
    }
    EditorAssistance savedAssistance_{};
};
