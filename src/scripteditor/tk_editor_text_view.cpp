/*
 * Shows an editor view's document in a Tk text widget and turns the widget's input back into calls
 * on the view. The document stays the master: its changes arrive at the renderer's overrides,
 * which rewrite lines and tags through the widget's real command. That command is renamed, and a
 * proxy under the old name sends edits, caret moves and selections to the view, whose change then
 * comes back as drawing. Annotations and guides depend on where Tk laid the lines out, so they
 * wait for an idle call. Build must run after the view holds the renderer.
 */
#include "scripteditor/tk_editor_text_view.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/shell_hooks.h"
#include "os/tk_key_text.h"
#include "platform/text16.h"
#include "scripteditor/completion_list_window.h"
#include "scripteditor/editor_utf8.h"
#include "scripteditor/tk_direct_eval.h"
#include "scripteditor/tk_text_positions.h"
#include "shell/modal_window.h"
#include "shell/tk_commands.h"
#include "shell/tk_host.h"

// Xlib last: its macros clash with names above.
#include <X11/Xlib.h>

namespace {

// The widget's padding: the text's left margin.
constexpr int kPadX = 4;
constexpr int kPadY = 2;
// Guides are looked up this many lines beyond the visible ones for the
// indentation that blank lines take from the next line with text.
constexpr int kGuideLookAhead = 200;

// Goes up with each renderer and not down again, so the names built from it stay distinct while
// views come and go.
int gViews = 0;

std::string Hex(EditorColour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// Tk draws no translucency: the colour laid at its alpha over the ground.
EditorColour Mix(EditorColour over, int alpha, EditorColour under) {
    alpha = std::max(0, std::min(alpha, 255));
    const auto channel = [&](uint8_t top, uint8_t bottom) {
        // The 127 rounds to the nearest step: 200 at alpha 64 over 100 gives (12800 + 19100 + 127)
        // / 255 = 125. Alpha 255 gives the upper colour, 0 the ground.
        return static_cast<uint8_t>((top * alpha + bottom * (255 - alpha) + 127) / 255);
    };
    return {channel(over.red, under.red), channel(over.green, under.green), channel(over.blue, under.blue)};
}

// The program's font names to fontconfig families.
std::string FontFamily(const std::string& name) {
    if (name == "Menlo") return "DejaVu Sans Mono";
    if (name == "Helvetica" || name.empty()) return "DejaVu Sans";
    return name;
}

// A prefix letter per kind keeps style 3 ("s3") apart from indicator 3 ("i3"); annotation room
// uses "a" in the same way.
std::string StyleTag(int style) { return "s" + std::to_string(style); }
std::string IndicatorTag(int indicator) { return "i" + std::to_string(indicator); }

// The text of a position's model line, without its line end.
std::string_view LineBytes(const EditorTextDocument& document, int line) {
    const int start = document.PositionFromLine(line);
    // A view into the document's own bytes: it must not be kept across an edit.
    return document.Bytes().substr(static_cast<size_t>(start),
                                   static_cast<size_t>(document.LineEndPosition(line) - start));
}

// Tk's clipboard (the CLIPBOARD selection). Reading it may wait for another
// program, which runs Tk's loop: it goes through tkinter like every Tcl that
// may reach a Python callback.
class TkClipboard : public EditorClipboard {
public:
    // Tk answers a clipboard without text with an error, which shows here as no value; the whole
    // text is fetched for the test.
    bool HasText() const override { return TkCall({"clipboard", "get"}).has_value(); }
    std::string Text() const override {
        const std::optional<std::string> text = TkCall({"clipboard", "get"});
        return text ? *text : std::string();
    }
    void SetText(std::string_view text) override {
        // Each line shown as Tk shows the text, so that bytes that are not
        // UTF-8 reach the clipboard as the characters the user saw.
        TkCall({"clipboard", "clear"});
        // Append adds to what is there, hence the clear before it. The "--" ends the options, so
        // text that begins with a dash is taken as text.
        TkCall({"clipboard", "append", "--", U16ToUtf8(TkDisplayText(text))});
    }
};

}  // namespace

// Two names matter here: text_ is the widget's path, whose command is the proxy after Build, and
// internal_ is the command of the real widget. Drawing goes through internal_, since the same
// words sent to text_ would be taken for the user's input. tkWindow_ is null before Build and
// after the widget's end, and Exists reads it.
class TkTextRenderer final : public EditorTextRenderer {
public:
    TkTextRenderer(Tcl_Interp* interp, std::string frame)
        : interp_(interp), frame_(std::move(frame)), id_(++gViews), text_(frame_ + ".text"),
          internal_("::sonabelle::editortext" + std::to_string(id_)),
          keys_("::sonabelle::editorkeys" + std::to_string(id_)), bindTag_("SonabelleEditorText" + std::to_string(id_)) {}

    ~TkTextRenderer() override {
        // A pending idle call would reach a freed object, so it is taken back first.
        if (idleScheduled_) Tcl_CancelIdleCall(IdleCall, this);
        list_.reset();
        DeleteTkCommand(interp_, keys_.c_str());
        if (tkWindow_ != nullptr) {
            // The handler goes before the window: destroying the widget sends DestroyNotify, and
            // OnWidgetEvent must not be called for it any more. When the widget ended earlier,
            // OnWidgetEvent has already removed the command and cleared tkWindow_.
            Tk_DeleteEventHandler(tkWindow_, KeyPressMask | StructureNotifyMask, OnWidgetEvent, this);
            DeleteTkCommand(interp_, text_.c_str());
            TclEval(interp_, {"destroy", text_, frame_ + ".vscroll", frame_ + ".hscroll"});
        }
        for (const auto& [key, font] : fonts_) TclEval(interp_, {"font", "delete", font});
    }

    void Build();
    const std::string& TextPath() const { return text_; }
    const std::string& ListPath() const { return list_->Path(); }
    bool Exists() const { return tkWindow_ != nullptr; }
    std::string ShownText() const {
        // Tk keeps a newline of its own after the last line; "end-1c" leaves it out.
        const std::optional<std::u16string> shown =
            TclEvalText(interp_, {TclWord(internal_), TclWord("get"), TclWord("1.0"), TclWord("end-1c")});
        return shown ? U16ToUtf8(*shown) : std::string();
    }

    EditorPoint PointFromPosition(int position) const override;
    int PositionFromPointClose(int x, int y) const override;
    int PositionFromPoint(int x, int y) const override;
    // The default style's height is given for whatever line is asked, so a line's annotation room
    // is not counted.
    int TextHeight(int /*line*/) const override { return Linespace(FontOf(kStyleDefault)); }
    int TextWidth(int style, std::string_view text) const override {
        const std::vector<int> width = TclIntegers(
            TclEval(interp_, {TclWord("font"), TclWord("measure"), TclWord(FontOf(style)), TclTextWord(TkDisplayText(text))}));
        return width.empty() ? 0 : width[0];
    }
    int XFromLineStart(int position) const override;
    int PositionAtX(int line, int x) const override;
    int MarginLeft() const override { return kPadX; }
    int Width() const override { return WindowSize("width"); }
    int Height() const override { return WindowSize("height"); }
    // A height of 404 with a line height of 16 gives (404 - 4) / 16 = 25 lines. The two lower
    // bounds of 1 keep the answer and the division right while the widget has no size.
    int LinesOnScreen() const override { return std::max(1, (Height() - 2 * kPadY) / std::max(TextHeight(0), 1)); }
    int CompletionRowHeight() const override { return list_->RowHeight(FontOf(0)); }
    bool HasTextFocus() const override { return Exists() && TclEval(interp_, {"focus"}).value_or("") == text_; }
    EditorPoint ScreenOrigin() const override {
        const std::vector<int> x = TclIntegers(TclEval(interp_, {"winfo", "rootx", text_}));
        const std::vector<int> y = TclIntegers(TclEval(interp_, {"winfo", "rooty", text_}));
        return {x.empty() ? 0 : x[0], y.empty() ? 0 : y[0]};
    }

    void DocumentShown() override;
    void TextChanged(const EditorTextChange& change) override;
    void StylesChanged(int firstLine, int lastLine) override;
    void IndicatorChanged(int indicator, int from, int to) override;
    void AnnotationsChanged() override {
        ApplyAnnotationTags();
        SchedulePlacement();
    }
    void SelectionChanged() override { ApplySelection(); }
    void ScrollChanged() override;
    void BracesChanged() override { ApplyBraces(); }
    void AppearanceChanged() override;
    void CompletionListChanged() override;
    // Leaves placementDirty_ alone, so an idle call asked for here alone reports to the view
    // without placing annotations and guides again.
    void UpdateUiDue(bool /*afterInput*/) override { ScheduleIdle(); }

private:
    const EditorTextDocument& Document() const { return view_->Shown(); }

    // Tcl on the real widget, bypassing the proxy.
    std::optional<std::string> Widget(std::initializer_list<std::string_view> words) const {
        std::vector<Tcl_Obj*> objects{TclWord(internal_)};
        for (std::string_view word : words) objects.push_back(TclWord(word));
        return TclEval(interp_, objects);
    }
    int WindowSize(const char* what) const {
        if (!Exists()) return 0;
        const std::vector<int> size = TclIntegers(TclEval(interp_, {"winfo", what, text_}));
        return size.empty() ? 0 : size[0];
    }

    // Positions.
    std::string TkIndex(int position) const;
    int ModelPosition(std::string_view tkIndex) const;
    int TopLine() const;
    int ScrolledPixels() const;

    // Fonts.
    const std::string& FontOf(int style) const;
    int Linespace(const std::string& font) const;
    int Advance(char32_t character) const;

    // Showing the model.
    void InsertLines(int first, int last);
    void ReplaceLines(int first, int oldLast, int newLast);
    void DecorateLines(int first, int last);
    void AddIndicatorTags(int indicator, int from, int to);
    void ApplyWhitespace(int first, int last);
    void ApplyAnnotationTags();
    void ApplyBraces();
    void ApplySelection();
    void ApplyScroll();
    void ConfigureTag(const std::string& tag, std::vector<std::string> options);
    void ConfigureWidget(std::vector<std::string> options);
    void AddTag(const std::string& tag, const std::vector<std::string>& indices);

    // Annotations and guides, placed in the idle call.
    void SchedulePlacement() {
        placementDirty_ = true;
        ScheduleIdle();
    }
    void ScheduleIdle() {
        if (idleScheduled_ || !Exists()) return;
        idleScheduled_ = true;
        Tcl_DoWhenIdle(IdleCall, this);
    }
    // Scheduling and cancelling must both name this function with the same data, since Tcl finds
    // the pending call by that pair.
    static void IdleCall(ClientData data) { DispatchTkHandler(RunIdle, data); }
    static void RunIdle(void* data);
    void PlaceAnnotations();
    void PlaceGuides();
    std::string PooledWidget(std::vector<std::string>& pool, size_t index, const char* kind, const char* create);

    // Input from the widget.
    int Proxy(int objc, Tcl_Obj* const objv[]);
    int ProxyDelete(int objc, Tcl_Obj* const objv[]);
    void ProxyTag(bool add, int objc, Tcl_Obj* const objv[]);
    void ProxyMarkInsert(int position);
    int Forward(int objc, Tcl_Obj* const objv[]);
    void SyncScrollFromWidget();
    int Key(int objc, Tcl_Obj* const objv[]);
    void Bind();
    static void OnWidgetEvent(ClientData data, XEvent* event);

    Tcl_Interp* interp_;
    std::string frame_;
    // Declared ahead of the names below, whose initialisers read it; members are set up in the
    // order they stand here.
    int id_;
    std::string text_;
    std::string internal_;
    std::string keys_;
    std::string bindTag_;
    Tk_Window tkWindow_ = nullptr;
    std::unique_ptr<CompletionListWindow> list_;

    mutable std::map<std::string, std::string> fonts_;  // (family, size, bold, italic) to a named font
    mutable std::map<std::string, int> linespaces_;
    mutable std::map<char32_t, int> advances_;
    std::map<std::string, std::vector<std::string>> tagOptions_;  // what each tag was last given
    std::vector<std::string> widgetOptions_;
    // The line counts that have a spacing tag already; ApplyAnnotationTags also goes through them
    // to clear the old tags.
    std::set<int> annotationSpacings_;
    std::vector<std::string> annotationLabels_;
    std::vector<std::string> labelTexts_;
    std::vector<std::string> guideFrames_;
    // How many guides the last placing used, so that the next one hides just those it does not
    // need.
    size_t guidesPlaced_ = 0;
    EditorWhitespace whitespaceShown_;

    std::string keyText_;  // the text of the last key press, from Tk's input method
    bool idleScheduled_ = false;
    bool placementDirty_ = false;
    // Set while ApplyScroll runs: the line it hands back to the view may lead to ScrollChanged,
    // which would otherwise start ApplyScroll again.
    bool applyingScroll_ = false;
};

// ---- Building

void TkTextRenderer::Build() {
    const std::string vscroll = frame_ + ".vscroll";
    const std::string hscroll = frame_ + ".hscroll";
    // Undo is off because the view keeps its own history, and wrapping is off so that one document
    // line is one display line, which the line arithmetic here counts on.
    TclEval(interp_, {"text", text_, "-wrap", "none", "-borderwidth", "0", "-highlightthickness", "0", "-undo", "0",
                      "-autoseparators", "0", "-padx", std::to_string(kPadX), "-pady", std::to_string(kPadY),
                      "-tabstyle", "wordprocessor", "-insertwidth", "2", "-exportselection", "1",
                      "-yscrollcommand", vscroll + " set", "-xscrollcommand", hscroll + " set"});
    // The scroll bars name text_, so after the rename below their moves pass through Proxy, which
    // brings the view's scroll position along.
    TclEval(interp_, {"scrollbar", vscroll, "-orient", "vertical", "-command", text_ + " yview"});
    TclEval(interp_, {"scrollbar", hscroll, "-orient", "horizontal", "-command", text_ + " xview"});
    TclEval(interp_, {"grid", text_, "-row", "0", "-column", "0", "-sticky", "nsew"});
    TclEval(interp_, {"grid", vscroll, "-row", "0", "-column", "1", "-sticky", "ns"});
    TclEval(interp_, {"grid", hscroll, "-row", "1", "-column", "0", "-sticky", "ew"});
    TclEval(interp_, {"grid", "rowconfigure", frame_, "0", "-weight", "1"});
    TclEval(interp_, {"grid", "columnconfigure", frame_, "0", "-weight", "1"});
    tkWindow_ = Tk_NameToWindow(interp_, text_.c_str(), Tk_MainWindow(interp_));
    if (tkWindow_ == nullptr) return;
    // The rename frees the path's name for the proxy. Tk's own binding scripts call the widget by
    // its path and so land in Proxy, and Widget calls work only from here on, as internal_ did not
    // exist before.
    TclEval(interp_, {"rename", text_, internal_});
    CreateTkCommand(interp_, text_.c_str(),
                    [this](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) { return Proxy(objc, objv); });
    Tk_CreateEventHandler(tkWindow_, KeyPressMask | StructureNotifyMask, OnWidgetEvent, this);

    // Tags from the lowest priority up: styles, whitespace, indicators,
    // brace highlights, the selection.
    for (int style = 0; style < 20; ++style) Widget({"tag", "configure", StyleTag(style)});
    Widget({"tag", "configure", "wsTab"});
    Widget({"tag", "configure", "wsSpace"});
    for (int indicator = 0; indicator < EditorTextDocument::kIndicatorCount; ++indicator) {
        Widget({"tag", "configure", IndicatorTag(indicator)});
    }
    Widget({"tag", "configure", StyleTag(kStyleBraceLight)});
    Widget({"tag", "configure", StyleTag(kStyleBraceBad)});
    // The selection tag is there from the widget's start and would otherwise lie under the tags
    // just made.
    Widget({"tag", "raise", "sel"});

    // Made before AppearanceChanged and DocumentShown, which both call CompletionListChanged and
    // so use the list.
    list_ = std::make_unique<CompletionListWindow>(
        interp_, frame_ + ".completion",
        CompletionListWindow::Handlers{[this](int index) { view_->SelectCompletionEntry(index); },
                                       [this] { view_->AcceptCompletion(); }});
    Bind();
    AppearanceChanged();
    DocumentShown();
}

void TkTextRenderer::Bind() {
    CreateTkCommand(interp_, keys_.c_str(), [this](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) { return Key(objc, objv); });
    const std::string toplevel = TclEval(interp_, {"winfo", "toplevel", text_}).value_or(".");
    // Tk's Text class is left out of the tags, so none of its key scripts run; what is wanted of
    // it is copied below. The view's own tag comes before the window's and the application's, so a
    // handled key can stop there.
    TclEval(interp_, {"bindtags", text_, text_ + " " + bindTag_ + " " + toplevel + " all"});
    const auto bind = [&](const std::string& sequence, const std::string& script) {
        TclEval(interp_, {"bind", bindTag_, sequence, script});
    };
    // Tk runs the most specific match within a tag, so the named keys below do not come here as
    // well. %s is the modifier state, which Key tests before typing.
    bind("<KeyPress>", keys_ + " type %s");
    bind("<Return>", keys_ + " return");
    bind("<KP_Enter>", keys_ + " return");
    bind("<Tab>", keys_ + " tab 0");
    bind("<Shift-Tab>", keys_ + " tab 1");
    // The name X gives to Shift-Tab on many keyboards.
    bind("<ISO_Left_Tab>", keys_ + " tab 1");
    bind("<BackSpace>", keys_ + " backspace");
    bind("<Delete>", keys_ + " delete");
    bind("<Escape>", keys_ + " escape");
    static const std::pair<const char*, const char*> kMoves[] = {
        {"Left", "charleft"}, {"Right", "charright"}, {"Up", "lineup"},     {"Down", "linedown"},
        {"Home", "linestart"}, {"End", "lineend"},   {"Prior", "pageup"}, {"Next", "pagedown"}};
    for (const auto& [key, move] : kMoves) {
        bind(std::string("<") + key + ">", keys_ + " move " + move + " 0");
        bind(std::string("<Shift-") + key + ">", keys_ + " move " + move + " 1");
    }
    static const std::pair<const char*, const char*> kControlMoves[] = {
        {"Left", "wordleft"}, {"Right", "wordright"}, {"Home", "documentstart"}, {"End", "documentend"}};
    for (const auto& [key, move] : kControlMoves) {
        bind(std::string("<Control-") + key + ">", keys_ + " move " + move + " 0");
        bind(std::string("<Control-Shift-") + key + ">", keys_ + " move " + move + " 1");
    }
    // The edit keys go through the widget's command, as every edit of its
    // own bindings does.
    bind("<Control-Key-z>", "%W edit undo; break");
    // The capital is the letter typed with Shift. %W stands for the widget's path, so the script
    // goes to Proxy, and break keeps the key from the bindings of the window and the application.
    bind("<Control-Key-Z>", "%W edit redo; break");
    bind("<Control-Key-y>", "%W edit redo; break");
    bind("<Control-Key-x>", keys_ + " cut");
    bind("<Control-Key-c>", keys_ + " copy");
    bind("<Control-Key-v>", keys_ + " paste");
    bind("<Control-Key-a>", keys_ + " selectall");
    // The pointer bindings of Tk's text class (pressing, dragging, word and
    // line selection, the middle button's paste, the wheel), without its
    // Control bindings. A press first closes the completion list.
    const std::string sequences = TclEval(interp_, {"bind", "Text"}).value_or("");
    std::vector<std::string> copied;
    for (size_t at = 0; at < sequences.size();) {
        const size_t end = std::min(sequences.find(' ', at), sequences.size());
        copied.push_back(sequences.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& sequence : copied) {
        // B1-Motion passes, Control-Button-1 fails as modified, and a plain key such as Left fails
        // as no pointer sequence. Shift is not among the refused modifiers, so a Shift press still
        // extends the selection.
        const bool pointer = sequence.find("Button") != std::string::npos || sequence.find("B1-") != std::string::npos ||
                             sequence.find("B2-") != std::string::npos ||
                             sequence.find("MouseWheel") != std::string::npos ||
                             sequence.find("PasteSelection") != std::string::npos;
        const bool modified = sequence.find("Control") != std::string::npos ||
                              sequence.find("Meta") != std::string::npos || sequence.find("Alt") != std::string::npos ||
                              sequence.find("Mod") != std::string::npos || sequence.find("Option") != std::string::npos;
        if (!pointer || modified) continue;
        std::string script = TclEval(interp_, {"bind", "Text", sequence}).value_or("");
        const bool press = sequence.find("Button-") != std::string::npos &&
                           sequence.find("ButtonRelease") == std::string::npos;
        // On its own line ahead of Tk's script. Key answers TCL_OK for the pointer action; a break
        // there would end the script before Tk's part.
        if (press) script = keys_ + " pointer\n" + script;
        bind(sequence, script);
    }
}

// ---- Positions

std::string TkTextRenderer::TkIndex(int position) const {
    // Tk counts lines from one and characters from zero: position 25 in an ASCII line that starts
    // at 20 and is the document's third gives "3.5".
    const EditorTextDocument& document = Document();
    position = document.ClampPosition(position);
    const int line = document.LineFromPosition(position);
    const int start = document.PositionFromLine(line);
    // A position inside the line end, as between CR and LF, is shown at the end of the line's
    // text.
    const int offset = std::min(position, document.LineEndPosition(line)) - start;
    return std::to_string(line + 1) + "." + std::to_string(TkCharactersBefore(LineBytes(document, line), offset));
}

int TkTextRenderer::ModelPosition(std::string_view tkIndex) const {
    const EditorTextDocument& document = Document();
    // The widget resolves the index first, so forms such as "insert", "end-1c" or "@10,20" work as
    // well as "3.5". An index it refuses gives -1.
    const std::optional<std::string> index = Widget({"index", tkIndex});
    int line = 0;
    int character = 0;
    if (!index || std::sscanf(index->c_str(), "%d.%d", &line, &character) != 2) return -1;
    // Tk's "end" lies on the line after the last: with 3 lines it is "4.0", which maps to the
    // document's length.
    if (line - 1 >= document.LineCount()) return document.Length();
    line = std::max(line - 1, 0);
    return document.PositionFromLine(line) + BytesBeforeTkCharacter(LineBytes(document, line), character);
}

int TkTextRenderer::TopLine() const {
    const std::optional<std::string> index = Widget({"index", "@0,0"});
    int line = 1;
    if (index) std::sscanf(index->c_str(), "%d", &line);
    return std::max(line - 1, 0);
}

// How far the widget is scrolled sideways, from its view's fractions of the
// widest line.
int TkTextRenderer::ScrolledPixels() const {
    const std::optional<std::string> view = Widget({"xview"});
    double first = 0;
    double last = 1;
    if (!view || std::sscanf(view->c_str(), "%lf %lf", &first, &last) != 2 || last <= first) return 0;
    const int visible = Width() - 2 * kPadX;
    // The fractions tell the width of the content: a view from 0.25 to 0.75 with 400 pixels
    // visible means 800 in all, so 0.25 * 400 / 0.5 = 200 are scrolled away. The test above keeps
    // the divisor from being zero.
    return static_cast<int>(first * visible / (last - first) + 0.5);
}

// ---- Fonts

const std::string& TkTextRenderer::FontOf(int style) const {
    const EditorTextStyle& look = view_->Style(style);
    const std::string family = FontFamily(look.font);
    const std::string key = family + "/" + std::to_string(look.size) + (look.bold ? "/b" : "/") + (look.italic ? "i" : "");
    auto found = fonts_.find(key);
    if (found == fonts_.end()) {
        // Fonts stay in the map until the renderer ends, so its size gives a fresh number; the
        // view's id keeps two views' fonts apart.
        const std::string name = "SonabelleEditorFont" + std::to_string(id_) + "_" + std::to_string(fonts_.size());
        TclEval(interp_, {"font", "create", name, "-family", family, "-size", std::to_string(look.size), "-weight",
                          look.bold ? "bold" : "normal", "-slant", look.italic ? "italic" : "roman"});
        found = fonts_.emplace(key, name).first;
    }
    // Good as long as the renderer: a std::map does not move its entries when others are added.
    return found->second;
}

int TkTextRenderer::Linespace(const std::string& font) const {
    auto found = linespaces_.find(font);
    if (found == linespaces_.end()) {
        const std::vector<int> linespace = TclIntegers(TclEval(interp_, {"font", "metrics", font, "-linespace"}));
        // One pixel stands in when Tk gives no answer, so that divisions by the line height hold.
        found = linespaces_.emplace(font, linespace.empty() ? 1 : linespace[0]).first;
    }
    return found->second;
}

// The width the default style's font gives one character (every Tk
// character of a pair counts half).
int TkTextRenderer::Advance(char32_t character) const {
    auto found = advances_.find(character);
    if (found == advances_.end()) {
        std::u16string shown;
        // Tk holds such a character as two UTF-16 units: U+1F600 becomes D83D and DE00.
        if (character >= 0x10000) {
            shown = {static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10)),
                     static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF))};
        } else {
            shown = {static_cast<char16_t>(character)};
        }
        const std::vector<int> width = TclIntegers(TclEval(
            interp_, {TclWord("font"), TclWord("measure"), TclWord(FontOf(kStyleDefault)), TclTextWord(shown)}));
        found = advances_.emplace(character, width.empty() ? 0 : width[0]).first;
    }
    return found->second;
}

// ---- Geometry

int TkTextRenderer::XFromLineStart(int position) const {
    const EditorTextDocument& document = Document();
    position = document.ClampPosition(position);
    const int line = document.LineFromPosition(position);
    const std::string_view bytes = LineBytes(document, line);
    const int end = std::min(position, document.LineEndPosition(line)) - document.PositionFromLine(line);
    // A tab stop in pixels, by the same sum that AppearanceChanged gives the widget, so that
    // measured and drawn tabs agree.
    const int tab = std::max(1, document.TabWidth() * Advance(' '));
    int x = 0;
    for (int at = 0; at < end; at += Utf8CharacterLength(bytes, at)) {
        const uint32_t character = Utf8CharacterValue(bytes, at);
        // A tab goes to the next stop, even from a stop: with stops every 28, x 30 goes to 56, and
        // so does x 28. Other characters add their width in the default font, whatever style they
        // have.
        x = character == '\t' ? (x / tab + 1) * tab : x + Advance(character);
    }
    return x;
}

int TkTextRenderer::PositionAtX(int line, int x) const {
    const EditorTextDocument& document = Document();
    line = std::max(0, std::min(line, document.LineCount() - 1));
    const std::string_view bytes = LineBytes(document, line);
    const int tab = std::max(1, document.TabWidth() * Advance(' '));
    int left = 0;
    int at = 0;
    while (at < static_cast<int>(bytes.size())) {
        const uint32_t character = Utf8CharacterValue(bytes, at);
        const int right = character == '\t' ? (left / tab + 1) * tab : left + Advance(character);
        // The nearer side of a character wins: between 28 and 35 the middle is 31, so x 30 stops
        // before the character and x 31 goes past it. An x beyond the text runs the loop out and
        // gives the end of the line.
        if (x < (left + right) / 2) break;
        left = right;
        at += Utf8CharacterLength(bytes, at);
    }
    return document.PositionFromLine(line) + at;
}

EditorPoint TkTextRenderer::PointFromPosition(int position) const {
    // bbox is empty for a character that is not on the screen. Its x counts from the widget's
    // edge, whereas the view's points count from the text's left margin; y keeps the widget's
    // count.
    const std::vector<int> box = TclIntegers(Widget({"bbox", TkIndex(position)}));
    if (box.size() == 4) return {box[0] - kPadX, box[1]};
    // Not on the screen: measured from the top line instead.
    const int line = Document().LineFromPosition(position);
    return {XFromLineStart(position) - view_->XOffset(), kPadY + (line - TopLine()) * TextHeight(line)};
}

int TkTextRenderer::PositionFromPointClose(int x, int y) const {
    const int widgetX = x + kPadX;
    if (widgetX < 0 || y < 0 || widgetX >= Width() || y >= Height()) return -1;
    // Tk answers with the nearest character even when the point is on none, so the box test below
    // decides whether the point is really inside it.
    const std::string index = Widget({"index", "@" + std::to_string(widgetX) + "," + std::to_string(y)}).value_or("");
    if (index.empty()) return -1;
    // The line end is no character: a point after a line's text is on none.
    if (Widget({"compare", index, "==", index + " lineend"}).value_or("1") == "1") return -1;
    const std::vector<int> box = TclIntegers(Widget({"bbox", index}));
    if (box.size() != 4 || widgetX < box[0] || widgetX >= box[0] + box[2] || y < box[1] || y >= box[1] + box[3])
        return -1;
    return ModelPosition(index);
}

int TkTextRenderer::PositionFromPoint(int x, int y) const {
    const int widgetX = x + kPadX;
    const std::string point = "@" + std::to_string(widgetX) + "," + std::to_string(y);
    const int position = ModelPosition(point);
    const std::vector<int> box = TclIntegers(Widget({"bbox", point}));
    const bool lineEnd = Widget({"compare", point, "==", point + " lineend"}).value_or("1") == "1";
    // Rounds to the nearer gap: for a character box at 40 that is 8 wide, x 43 gives the position
    // before it and x 44 the next. At a line end there is no character to step over, and the caret
    // would jump to the next line.
    if (box.size() == 4 && !lineEnd && widgetX >= box[0] + box[2] / 2) return Document().NextCaretPosition(position);
    return position;
}

// ---- Showing the model

// The lines' text at the start of line `first` with a tag per style run; a
// line end's newline carries its style only when that style fills the line.
void TkTextRenderer::InsertLines(int first, int last) {
    const EditorTextDocument& document = Document();
    const std::vector<uint8_t>& styles = document.Styles();
    std::vector<Tcl_Obj*> words{TclWord(internal_), TclWord("insert"), TclWord(std::to_string(first + 1) + ".0")};
    for (int line = first; line <= last; ++line) {
        const int start = document.PositionFromLine(line);
        const std::string_view bytes = LineBytes(document, line);
        int runStart = 0;
        while (runStart < static_cast<int>(bytes.size())) {
            const int style = styles[static_cast<size_t>(start + runStart)];
            int runEnd = runStart;
            // The style is read at a character's first byte and the step covers the whole
            // character, so a run does not end inside a UTF-8 sequence.
            while (runEnd < static_cast<int>(bytes.size()) && styles[static_cast<size_t>(start + runEnd)] == style) {
                runEnd += Utf8CharacterLength(bytes, runEnd);
            }
            words.push_back(TclTextWord(TkDisplayText(bytes.substr(static_cast<size_t>(runStart),
                                                                   static_cast<size_t>(runEnd - runStart)))));
            words.push_back(TclWord(StyleTag(style)));
            runStart = runEnd;
        }
        // The last line gets no newline: ReplaceLines leaves the old one standing, and at the
        // document's end Tk has its own.
        if (line < last) {
            const int endStyle = document.StyleAt(document.LineEndPosition(line));
            words.push_back(TclWord("\n"));
            words.push_back(TclWord(view_->Style(endStyle).eolFilled ? StyleTag(endStyle) : ""));
        }
    }
    if (words.size() > 3) TclEval(interp_, words);
}

void TkTextRenderer::ReplaceLines(int first, int oldLast, int newLast) {
    // Up to the last old line's end but not its newline, so the lines below stay apart from the
    // new text. The line numbers of the old range are the widget's, which still has the text from
    // before the change.
    Widget({"delete", std::to_string(first + 1) + ".0", std::to_string(oldLast + 1) + ".end"});
    InsertLines(first, newLast);
    DecorateLines(first, newLast);
}

// What belongs to lines whose text was put in anew, and what may have moved
// with them.
void TkTextRenderer::DecorateLines(int first, int last) {
    const EditorTextDocument& document = Document();
    const int from = document.PositionFromLine(first);
    const int to = last + 1 < document.LineCount() ? document.PositionFromLine(last + 1) : document.Length();
    // Deleting the text took its tags along; the tags of lines outside the range are still in
    // place.
    for (int indicator = 0; indicator < EditorTextDocument::kIndicatorCount; ++indicator) {
        AddIndicatorTags(indicator, from, to);
    }
    ApplyWhitespace(first, last);
    // This and the two steps after it go through the whole document again, since the lines they
    // name may have a new number.
    ApplyAnnotationTags();
    ApplyBraces();
    ApplySelection();
    SchedulePlacement();
}

void TkTextRenderer::AddIndicatorTags(int indicator, int from, int to) {
    std::vector<Tcl_Obj*> words{TclWord(internal_), TclWord("tag"), TclWord("add"), TclWord(IndicatorTag(indicator))};
    for (const EditorIndicatorRange& range : Document().IndicatorRanges(indicator)) {
        if (range.end <= from || range.start >= to) continue;
        words.push_back(TclWord(TkIndex(std::max(range.start, from))));
        // A range that reaches past a line's text covers its line end too.
        const int end = std::min(range.end, to);
        const int line = Document().LineFromPosition(end);
        words.push_back(TclWord(end > Document().LineEndPosition(line) ? std::to_string(line + 2) + ".0" : TkIndex(end)));
    }
    if (words.size() > 4) TclEval(interp_, words);
}

void TkTextRenderer::DocumentShown() {
    if (!Exists()) return;
    Widget({"delete", "1.0", "end"});
    InsertLines(0, Document().LineCount() - 1);
    DecorateLines(0, Document().LineCount() - 1);
    // Scrolling comes after the text, since the widget can only scroll over lines it holds.
    ApplyScroll();
    CompletionListChanged();
}

void TkTextRenderer::TextChanged(const EditorTextChange& change) {
    if (!Exists()) return;
    const EditorTextDocument& document = Document();
    const int first = change.firstStyledLine;
    const int changedLast =
        document.LineFromPosition(change.position + (change.kind == EditorTextChange::kInsert ? change.length : 0));
    const int newLast = std::max(changedLast, change.lastStyledLine);
    ReplaceLines(first, newLast - change.linesAdded, newLast);
}

void TkTextRenderer::StylesChanged(int firstLine, int lastLine) {
    if (Exists()) ReplaceLines(firstLine, lastLine, lastLine);
}

void TkTextRenderer::IndicatorChanged(int indicator, int from, int to) {
    if (!Exists()) return;
    const EditorTextDocument& document = Document();
    const int firstLine = document.LineFromPosition(from);
    const int lastLine = document.LineFromPosition(to);
    // Cleared and laid again over whole lines, so a range that reaches past from or to keeps its
    // part on those lines.
    Widget({"tag", "remove", IndicatorTag(indicator), std::to_string(firstLine + 1) + ".0",
            std::to_string(lastLine + 2) + ".0"});
    const int lineFrom = document.PositionFromLine(firstLine);
    const int lineTo = lastLine + 1 < document.LineCount() ? document.PositionFromLine(lastLine + 1) : document.Length();
    AddIndicatorTags(indicator, lineFrom, lineTo);
}

void TkTextRenderer::ApplyWhitespace(int first, int last) {
    const std::string from = std::to_string(first + 1) + ".0";
    const std::string to = std::to_string(last + 2) + ".0";
    Widget({"tag", "remove", "wsTab", from, to});
    Widget({"tag", "remove", "wsSpace", from, to});
    if (view_->Whitespace().mode != WhitespaceView::kInIndentation) return;
    const EditorTextDocument& document = Document();
    std::vector<std::string> tabs;
    std::vector<std::string> spaces;
    for (int line = first; line <= last; ++line) {
        const std::string_view bytes = LineBytes(document, line);
        for (size_t at = 0; at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t'); ++at) {
            auto& indices = bytes[at] == '\t' ? tabs : spaces;
            // Only spaces and tabs come before this byte, one Tk character each, so the byte
            // offset serves as the character index.
            const std::string index = std::to_string(line + 1) + "." + std::to_string(at);
            indices.push_back(index);
            indices.push_back(index + "+1c");
        }
    }
    AddTag("wsTab", tabs);
    AddTag("wsSpace", spaces);
}

void TkTextRenderer::AddTag(const std::string& tag, const std::vector<std::string>& indices) {
    if (indices.empty()) return;
    std::vector<Tcl_Obj*> words{TclWord(internal_), TclWord("tag"), TclWord("add"), TclWord(tag)};
    for (const std::string& index : indices) words.push_back(TclWord(index));
    TclEval(interp_, words);
}

// A line with an annotation keeps room below it: a tag per height.
void TkTextRenderer::ApplyAnnotationTags() {
    for (int lines : annotationSpacings_) Widget({"tag", "remove", "a" + std::to_string(lines), "1.0", "end"});
    if (!view_->AnnotationsVisible()) return;
    const int linespace = Linespace(FontOf(kStyleAnnotation));
    for (const auto& [line, text] : Document().Annotations()) {
        // Line breaks plus one: two lines of text at a line height of 14 ask for 28 pixels through
        // the tag "a2".
        const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        const std::string tag = "a" + std::to_string(lines);
        // The tag is made the first time a count turns up, and put at the bottom so that it adds
        // room without overriding the look of other tags.
        if (annotationSpacings_.insert(lines).second) {
            Widget({"tag", "configure", tag, "-spacing3", std::to_string(lines * linespace)});
            Widget({"tag", "lower", tag});
        }
        Widget({"tag", "add", tag, std::to_string(line + 1) + ".0", std::to_string(line + 2) + ".0"});
    }
}

void TkTextRenderer::ApplyBraces() {
    // Both tags are cleared because the previous highlight may have been of the other kind.
    for (int style : {kStyleBraceLight, kStyleBraceBad}) Widget({"tag", "remove", StyleTag(style), "1.0", "end"});
    const std::string tag = StyleTag(view_->BraceHighlightBad() ? kStyleBraceBad : kStyleBraceLight);
    for (int position : {view_->BraceHighlightFirst(), view_->BraceHighlightSecond()}) {
        if (position < 0 || position >= Document().Length()) continue;
        const std::string index = TkIndex(position);
        Widget({"tag", "add", tag, index, index + "+1c"});
    }
}

void TkTextRenderer::ApplySelection() {
    if (!Exists()) return;
    // Done through the real widget, so the new tag and caret do not return to the view as input.
    // The old selection is removed first, since adding a range would leave it in place.
    Widget({"tag", "remove", "sel", "1.0", "end"});
    if (!view_->SelectionEmpty()) Widget({"tag", "add", "sel", TkIndex(view_->SelectionStart()), TkIndex(view_->SelectionEnd())});
    Widget({"mark", "set", "insert", TkIndex(view_->CurrentPos())});
}

// The model's first line at the top, its x offset at the left; where the
// widget cannot go as far, the model takes where it went.
void TkTextRenderer::ApplyScroll() {
    if (!Exists() || applyingScroll_) return;
    applyingScroll_ = true;
    Widget({"yview", std::to_string(view_->FirstVisibleLine() + 1) + ".0"});
    const std::optional<std::string> view = Widget({"xview"});
    double first = 0;
    double last = 1;
    if (view && std::sscanf(view->c_str(), "%lf %lf", &first, &last) == 2 && last > first) {
        // ScrolledPixels the other way round: 400 visible pixels showing half the content make it
        // 800 wide, and an offset of 200 becomes the fraction 0.25.
        const double content = (Width() - 2 * kPadX) / (last - first);
        Widget({"xview", "moveto", std::to_string(content > 0 ? view_->XOffset() / content : 0.0)});
    }
    const int top = TopLine();
    if (top != view_->FirstVisibleLine()) view_->SetFirstVisibleLine(top);
    applyingScroll_ = false;
}

void TkTextRenderer::ScrollChanged() {
    ApplyScroll();
    SchedulePlacement();
    if (view_->CompletionListActive()) CompletionListChanged();
}

void TkTextRenderer::ConfigureTag(const std::string& tag, std::vector<std::string> options) {
    auto& applied = tagOptions_[tag];
    // Tk lays out and redraws after a configure, so options that are the same as last time are not
    // sent.
    if (applied == options) return;
    applied = options;
    std::vector<Tcl_Obj*> words{TclWord(internal_), TclWord("tag"), TclWord("configure"), TclWord(tag)};
    for (const std::string& option : options) words.push_back(TclWord(option));
    TclEval(interp_, words);
}

void TkTextRenderer::ConfigureWidget(std::vector<std::string> options) {
    if (widgetOptions_ == options) return;
    widgetOptions_ = options;
    std::vector<Tcl_Obj*> words{TclWord(internal_), TclWord("configure")};
    for (const std::string& option : options) words.push_back(TclWord(option));
    TclEval(interp_, words);
}

void TkTextRenderer::AppearanceChanged() {
    if (!Exists()) return;
    const EditorTextStyle& base = view_->Style(kStyleDefault);
    const std::string tabs = std::to_string(std::max(1, Document().TabWidth() * Advance(' ')));
    const std::string selection = Hex(view_->SelectionBackground());
    // An empty -selectforeground lets selected text keep the colours of its styles, and the
    // inactive background is the same colour, so the selection stays visible without focus.
    ConfigureWidget({"-font", FontOf(kStyleDefault), "-foreground", Hex(base.fore), "-background", Hex(base.back),
                      "-insertbackground", Hex(view_->CaretColour()), "-selectbackground", selection,
                      "-inactiveselectbackground", selection, "-selectforeground", "", "-tabs", tabs});
    const auto styleOptions = [&](int style) {
        const EditorTextStyle& look = view_->Style(style);
        return std::vector<std::string>{"-font", FontOf(style), "-foreground", Hex(look.fore), "-background",
                                        Hex(look.back)};
    };
    for (int style = 0; style < 20; ++style) ConfigureTag(StyleTag(style), styleOptions(style));
    ConfigureTag(StyleTag(kStyleBraceLight), styleOptions(kStyleBraceLight));
    ConfigureTag(StyleTag(kStyleBraceBad), styleOptions(kStyleBraceBad));
    for (int indicator = 0; indicator < EditorTextDocument::kIndicatorCount; ++indicator) {
        const EditorIndicatorStyle& style = view_->IndicatorStyle(indicator);
        std::vector<std::string> options;
        // The dots come from a stipple pattern in the background, which leaves part of the ground
        // showing; the boxes take a solid colour mixed beforehand with the default style's ground.
        switch (style.kind) {
            case IndicatorKind::kPlain:
                options = {"-underline", "1", "-underlinefg", Hex(style.colour)};
                break;
            case IndicatorKind::kDots:
                options = {"-background", Hex(style.colour), "-bgstipple", "gray25"};
                break;
            case IndicatorKind::kRoundBox:
            case IndicatorKind::kStraightBox:
                options = {"-background", Hex(Mix(style.colour, style.alpha, base.back)), "-relief",
                           style.outlineAlpha > 0 ? "solid" : "flat", "-borderwidth",
                           style.outlineAlpha > 0 ? "1" : "0"};
                break;
        }
        ConfigureTag(IndicatorTag(indicator), options);
    }
    const EditorTextStyle& indentation = view_->Style(0);
    ConfigureTag("wsTab", {"-overstrike", "1", "-overstrikefg", Hex(indentation.fore)});
    ConfigureTag("wsSpace", {"-background", Hex(indentation.fore), "-bgstipple", "gray12"});
    const EditorWhitespace& whitespace = view_->Whitespace();
    // New tags are needed for the whole document just when the mode changes; otherwise the lines
    // carry theirs from the last insert.
    if (whitespace.mode != whitespaceShown_.mode) {
        whitespaceShown_ = whitespace;
        ApplyWhitespace(0, Document().LineCount() - 1);
    }
    CompletionListChanged();
    SchedulePlacement();
}

void TkTextRenderer::CompletionListChanged() {
    if (!view_->CompletionListActive()) {
        list_->Hide();
        return;
    }
    std::vector<std::u16string> entries;
    for (const std::string& entry : view_->CompletionEntries()) entries.push_back(TkDisplayText(entry));
    const EditorPoint root = ScreenOrigin();
    const EditorPoint start = PointFromPosition(view_->CompletionStart());
    const EditorPoint caret = PointFromPosition(view_->CurrentPos());
    const int lineTop = root.y + caret.y;
    // PointFromPosition took kPadX off x and left y alone, so x alone gets it back on the way to
    // screen coordinates.
    list_->Show(entries, view_->CompletionSelectedIndex(), view_->CompletionMaxRows(), FontOf(0),
                root.x + kPadX + start.x, lineTop, lineTop + TextHeight(0));
}

// ---- Annotations and guides

void TkTextRenderer::RunIdle(void* data) {
    auto* self = static_cast<TkTextRenderer*>(data);
    // Cleared before the work, so that a change made during it can ask for another idle call.
    self->idleScheduled_ = false;
    if (!self->Exists()) return;
    if (self->placementDirty_) {
        self->placementDirty_ = false;
        self->PlaceAnnotations();
        self->PlaceGuides();
    }
    self->view_->SendPendingUpdateUi();
}

std::string TkTextRenderer::PooledWidget(std::vector<std::string>& pool, size_t index, const char* kind,
                                         const char* create) {
    while (pool.size() <= index) {
        const std::string path = text_ + "." + kind + std::to_string(pool.size());
        TclEval(interp_, {create, path, "-borderwidth", "0", "-highlightthickness", "0"});
        pool.push_back(path);
    }
    return pool[index];
}

void TkTextRenderer::PlaceAnnotations() {
    size_t used = 0;
    if (view_->AnnotationsVisible()) {
        const EditorTextStyle& style = view_->Style(kStyleAnnotation);
        const std::string font = FontOf(kStyleAnnotation);
        const int linespace = Linespace(font);
        const int width = std::max(1, Width() - 2 * kPadX);
        for (const auto& [line, text] : Document().Annotations()) {
            // Five numbers: x, y, width, height and baseline. A line that is not on the screen
            // gives none and gets no label.
            const std::vector<int> box = TclIntegers(Widget({"dlineinfo", std::to_string(line + 1) + ".0"}));
            if (box.size() != 5) continue;
            const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            const std::string label = PooledWidget(annotationLabels_, used, "annotation", "label");
            labelTexts_.resize(annotationLabels_.size());
            std::vector<Tcl_Obj*> configure{TclWord(label), TclWord("configure"), TclWord("-text"),
                                            TclTextWord(TkDisplayText(text)), TclWord("-font"), TclWord(font),
                                            TclWord("-foreground"), TclWord(Hex(style.fore)), TclWord("-background"),
                                            TclWord(Hex(style.back)), TclWord("-anchor"), TclWord("nw"),
                                            TclWord("-justify"), TclWord("left"), TclWord("-padx"), TclWord("0"),
                                            TclWord("-pady"), TclWord("0")};
            TclEval(interp_, configure);
            // The line's height includes the room from -spacing3, and the label fills its lowest
            // part: a line at 40, 44 high, with two annotation lines of 14 puts it at 40 + 44 - 28
            // = 56.
            TclEval(interp_, {"place", label, "-x", std::to_string(kPadX), "-y",
                              std::to_string(box[1] + box[3] - lines * linespace), "-width", std::to_string(width),
                              "-height", std::to_string(lines * linespace)});
            ++used;
        }
    }
    // Labels beyond those used are hidden, not destroyed, to be taken up again later. With
    // annotations switched off used is 0 and the whole pool is hidden.
    for (size_t unused = used; unused < annotationLabels_.size(); ++unused) {
        TclEval(interp_, {"place", "forget", annotationLabels_[unused]});
    }
}

// A guide at every indentation level of each visible line; a blank line
// takes the indentation of the next line with text.
void TkTextRenderer::PlaceGuides() {
    size_t used = 0;
    if (view_->IndentationGuidesShown() == IndentationGuides::kLookForward) {
        const EditorTextDocument& document = Document();
        const int tabWidth = document.TabWidth();
        const int cell = std::max(1, Advance(' '));
        const int scrolled = ScrolledPixels();
        const int height = Height();
        const std::string colour = Hex(view_->Style(kStyleIndentGuide).fore);
        const int top = TopLine();
        std::vector<std::vector<int>> boxes;
        for (int line = top; line < document.LineCount(); ++line) {
            std::vector<int> box = TclIntegers(Widget({"dlineinfo", std::to_string(line + 1) + ".0"}));
            // Lines come top down, so the first one without a layout, or below the widget, ends
            // the visible part.
            if (box.size() != 5 || box[1] >= height) break;
            boxes.push_back(std::move(box));
        }
        const auto indentation = [&](int line) {
            const std::string_view bytes = LineBytes(document, line);
            int columns = 0;
            for (char c : bytes) {
                if (c == ' ') {
                    ++columns;
                } else if (c == '\t') {
                    // A space and then a tab give 4 columns with a tab width of 4, as the tab goes
                    // to the next stop.
                    columns = (columns / tabWidth + 1) * tabWidth;
                } else {
                    return columns;
                }
            }
            return -1;  // blank
        };
        int following = 0;
        const int last = top + static_cast<int>(boxes.size()) - 1;
        // Goes upward from the look-ahead's far end to just under the visible part, so that
        // following ends with the nearest line with text. With none in reach it stays 0 and blank
        // lines at the bottom get no guide.
        for (int line = std::min(last + kGuideLookAhead, document.LineCount() - 1); line > last; --line) {
            const int columns = indentation(line);
            if (columns >= 0) following = columns;
        }
        std::vector<int> columnsOf(boxes.size());
        // Bottom up as well: indentations of 4, blank and 8 become 4, 8 and 8.
        for (int line = last; line >= top; --line) {
            const int columns = indentation(line);
            if (columns >= 0) following = columns;
            columnsOf[static_cast<size_t>(line - top)] = following;
        }
        const int linespace = TextHeight(0);
        for (size_t row = 0; row < boxes.size(); ++row) {
            // With 8 columns and a tab width of 4 the guides stand at columns 0 and 4; the text's
            // own column gets none.
            for (int column = 0; column < columnsOf[row]; column += tabWidth) {
                // Column 4 with cells of 7, scrolled by 10, stands at 4 + 28 - 10 = 22. One that
                // would fall left of the margin has been scrolled away.
                const int x = kPadX + column * cell - scrolled;
                if (x < kPadX) continue;
                const std::string frame = PooledWidget(guideFrames_, used++, "guide", "frame");
                TclEval(interp_, {frame, "configure", "-background", colour});
                TclEval(interp_, {"place", frame, "-x", std::to_string(x), "-y", std::to_string(boxes[row][1]), "-width",
                                  "1", "-height", std::to_string(linespace)});
            }
        }
    }
    for (size_t unused = used; unused < guidesPlaced_; ++unused) TclEval(interp_, {"place", "forget", guideFrames_[unused]});
    guidesPlaced_ = used;
}

// ---- Input from the widget

int TkTextRenderer::Forward(int objc, Tcl_Obj* const objv[]) {
    std::vector<Tcl_Obj*> words(objv, objv + objc);
    // Word 0 is the path the proxy was called by; the real widget's command takes its place.
    // Unlike TclEval, this leaves the result in the interpreter, because the caller of the proxy
    // waits for it.
    words[0] = Tcl_NewStringObj(internal_.c_str(), -1);
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    const int code = Tcl_EvalObjv(interp_, objc, words.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
    return code;
}

// The widget scrolled itself (a scroll bar, the wheel, a `see`): the model
// takes the first line and x offset it shows.
void TkTextRenderer::SyncScrollFromWidget() {
    view_->SetFirstVisibleLine(TopLine());
    view_->SetXOffset(ScrolledPixels());
}

void TkTextRenderer::ProxyMarkInsert(int position) {
    // A selection keeps its far end when the caret moves to one of its ends.
    if (!view_->SelectionEmpty() && position == view_->SelectionStart()) {
        view_->SetSelection(view_->SelectionEnd(), position);
    } else if (!view_->SelectionEmpty() && position == view_->SelectionEnd()) {
        view_->SetSelection(view_->SelectionStart(), position);
    } else {
        view_->SetCurrentPos(position);
    }
}

void TkTextRenderer::ProxyTag(bool add, int objc, Tcl_Obj* const objv[]) {
    const int from = ModelPosition(Tcl_GetString(objv[4]));
    // A lone index means one character, as in Tk.
    const int to = objc > 5 ? ModelPosition(Tcl_GetString(objv[5])) : Document().NextCaretPosition(from);
    if (add) {
        if (to <= from) return;
        // The caret keeps its side: when it already stands at the range's start, the fixed end
        // goes to the other side.
        if (view_->CurrentPos() == from) {
            view_->SetSelection(to, from);
        } else {
            view_->SetSelection(from, to);
        }
        return;
    }
    const int start = view_->SelectionStart();
    const int end = view_->SelectionEnd();
    // For a selection from 10 to 20: taking away 5 to 30 leaves the caret alone, 5 to 12 leaves 12
    // to 20, and 15 to 30 leaves 10 to 15. A piece from the middle, such as 12 to 15, changes
    // nothing, since the selection has one start and one end.
    if (from <= start && to >= end) {
        view_->SetSelection(view_->CurrentPos(), view_->CurrentPos());
    } else if (from <= start && to > start) {
        view_->SetSelection(end, to);
    } else if (from < end && to >= end) {
        view_->SetSelection(start, from);
    }
}

int TkTextRenderer::ProxyDelete(int objc, Tcl_Obj* const objv[]) {
    std::vector<std::pair<int, int>> ranges;
    // Tk's delete takes several ranges at once. Each is turned into positions before anything is
    // deleted, while the indices still fit the text.
    for (int word = 2; word < objc; word += 2) {
        const int from = ModelPosition(Tcl_GetString(objv[word]));
        const int to = word + 1 < objc ? ModelPosition(Tcl_GetString(objv[word + 1])) : Document().NextCaretPosition(from);
        if (to > from) ranges.emplace_back(from, to);
    }
    // From the last range back, so that the earlier positions stay right.
    std::sort(ranges.rbegin(), ranges.rend());
    view_->BeginUndoGroup();
    for (const auto& [from, to] : ranges) view_->DeleteRange(from, to - from);
    view_->EndUndoGroup();
    return TCL_OK;
}

int TkTextRenderer::Proxy(int objc, Tcl_Obj* const objv[]) {
    // With no subcommand, or no widget, the real command is left to give its own error.
    if (objc < 2 || !Exists()) return Forward(objc, objv);
    const std::string command = Tcl_GetString(objv[1]);
    const auto word = [&](int index) { return index < objc ? std::string(Tcl_GetString(objv[index])) : std::string(); };
    const auto text = [&](int first) {
        std::string joined;
        // The words alternate between text and tag list; the step of two passes over the tags,
        // which the renderer sets itself.
        for (int index = first; index < objc; index += 2) {
            int length = 0;
            const Tcl_UniChar* units = Tcl_GetUnicodeFromObj(objv[index], &length);
            joined += Utf8FromTk(std::u16string_view(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(length)));
        }
        return joined;
    };
    EditorTextView::InputScope input(*view_);
    // The handled commands answer nothing, so a result left from before must not show through.
    Tcl_ResetResult(interp_);
    if (command == "insert" && objc >= 4) {
        // The widget is not touched here. The view changes its document, and TextChanged then
        // redraws the lines through internal_.
        view_->InsertInput(ModelPosition(word(2)), text(3));
    } else if (command == "delete" && objc >= 3) {
        return ProxyDelete(objc, objv);
    } else if (command == "replace" && objc >= 5) {
        const int from = ModelPosition(word(2));
        const int to = ModelPosition(word(3));
        view_->BeginUndoGroup();
        if (to > from) view_->DeleteRange(from, to - from);
        view_->InsertInput(from, text(4));
        view_->EndUndoGroup();
    } else if (command == "edit" && (word(2) == "undo" || word(2) == "redo")) {
        if (word(2) == "undo") {
            view_->Undo();
        } else {
            view_->Redo();
        }
    } else if (command == "mark" && word(2) == "set" && word(3) == "insert" && objc == 5) {
        ProxyMarkInsert(ModelPosition(word(4)));
    } else if (command == "tag" && (word(2) == "add" || word(2) == "remove") && word(3) == "sel" && objc >= 5) {
        ProxyTag(word(2) == "add", objc, objv);
    } else if (command == "see" && objc == 3) {
        if (ModelPosition(word(2)) == view_->CurrentPos()) {
            view_->ScrollCaret();
        } else {
            Forward(objc, objv);
            SyncScrollFromWidget();
        }
    } else if ((command == "yview" || command == "xview") && objc > 2) {
        // With more than two words these move the view; without, they just ask for its fractions
        // and go to the last branch.
        const int code = Forward(objc, objv);
        if (code != TCL_OK) return code;
        SyncScrollFromWidget();
    } else {
        // Reading commands such as get, index and bbox, and what else the view does not keep, are
        // the real widget's to answer.
        return Forward(objc, objv);
    }
    return TCL_OK;
}

// The view's own key bindings; a handled key ends there (TCL_BREAK), any
// other goes on to the window's and the application's bindings.
int TkTextRenderer::Key(int objc, Tcl_Obj* const objv[]) {
    if (objc < 2 || !Exists()) return TCL_OK;
    const std::string action = Tcl_GetString(objv[1]);
    const auto flag = [&](int index) {
        int value = 0;
        // A null interpreter keeps a bad word from leaving an error message; value then stays 0.
        if (index < objc) Tcl_GetIntFromObj(nullptr, objv[index], &value);
        return value;
    };
    EditorTextView::InputScope input(*view_);
    if (action == "type") {
        // Control, Alt and the logo key make shortcuts, not text.
        if ((flag(2) & (ControlMask | Mod1Mask | Mod4Mask)) != 0) return TCL_OK;
        // No text comes from keys such as Shift alone, and control characters are not typed. The
        // event goes on to the other bindings in both cases.
        if (keyText_.empty() || static_cast<unsigned char>(keyText_[0]) < 0x20 || keyText_[0] == 0x7F) return TCL_OK;
        view_->TypeText(keyText_);
    } else if (action == "return") {
        view_->KeyReturn();
    } else if (action == "tab") {
        view_->KeyTab(flag(2) != 0);
    } else if (action == "backspace") {
        view_->KeyBackspace();
    } else if (action == "delete") {
        view_->KeyDelete();
    } else if (action == "escape") {
        if (!view_->CompletionListActive()) return TCL_OK;
        view_->KeyEscape();
    } else if (action == "move" && objc >= 4) {
        static const std::map<std::string, CaretMove> kMoves = {
            {"charleft", CaretMove::kCharLeft},         {"charright", CaretMove::kCharRight},
            {"wordleft", CaretMove::kWordLeft},         {"wordright", CaretMove::kWordRight},
            {"lineup", CaretMove::kLineUp},             {"linedown", CaretMove::kLineDown},
            {"linestart", CaretMove::kLineStart},       {"lineend", CaretMove::kLineEnd},
            {"pageup", CaretMove::kPageUp},             {"pagedown", CaretMove::kPageDown},
            {"documentstart", CaretMove::kDocumentStart}, {"documentend", CaretMove::kDocumentEnd}};
        const auto move = kMoves.find(Tcl_GetString(objv[2]));
        if (move == kMoves.end()) return TCL_OK;
        view_->MoveCaret(move->second, flag(3) != 0);
    } else if (action == "cut") {
        view_->Cut();
    } else if (action == "copy") {
        view_->Copy();
    } else if (action == "paste") {
        view_->Paste();
    } else if (action == "selectall") {
        view_->SelectAll();
    } else if (action == "pointer") {
        view_->CancelCompletionList();
        return TCL_OK;
    } else {
        return TCL_OK;
    }
    return TCL_BREAK;
}

void TkTextRenderer::OnWidgetEvent(ClientData data, XEvent* event) {
    auto* self = static_cast<TkTextRenderer*>(data);
    switch (event->type) {
        case KeyPress: {
            unsigned long keysym = 0;
            // Tk calls a window's event handlers before its bindings, so the text is here when the
            // binding's type action reads it.
            self->keyText_ = TkKeyPressText(*event, &keysym);
            break;
        }
        case ConfigureNotify:
            self->SchedulePlacement();
            break;
        case DestroyNotify:
            // The widget can go with its parent frame while the renderer lives on. The idle call
            // is taken back, the proxy command removed, and the null tkWindow_ makes Exists false,
            // which Proxy, Key and the drawing overrides that touch lines check.
            if (self->idleScheduled_) Tcl_CancelIdleCall(IdleCall, self);
            self->idleScheduled_ = false;
            DeleteTkCommand(self->interp_, self->text_.c_str());
            self->tkWindow_ = nullptr;
            break;
        default:
            break;
    }
}

// ---- The view

TkEditorTextView::TkEditorTextView(const std::string& frame)
    : EditorTextView(std::make_unique<TkTextRenderer>(TkRootInterpreter(), frame)),
      tk_(static_cast<TkTextRenderer*>(&Renderer())) {
    // The base class owns the renderer, and tk_ just points at it. Build has to wait for this
    // body: it reads styles and the document through the view, which the renderer has once the
    // base is built.
    SetClipboard(std::make_unique<TkClipboard>());
    tk_->Build();
}

TkEditorTextView::~TkEditorTextView() = default;

const std::string& TkEditorTextView::TextWidget() const { return tk_->TextPath(); }

const std::string& TkEditorTextView::CompletionWindow() const { return tk_->ListPath(); }

std::string TkEditorTextView::WidgetText() const { return tk_->ShownText(); }

bool TkEditorTextView::WidgetExists() const { return tk_->Exists(); }
