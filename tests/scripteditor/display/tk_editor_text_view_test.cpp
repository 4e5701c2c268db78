/*
 * Drives a Tk text widget backed by an EditorTextDocument with real key presses from xdotool, then
 * checks model, widget and screen against one another. Each test loads bytes through the fixture's
 * Load, acts by keys or by calls on the view, and reads back the model's bytes, the widget's text
 * and tags, and sometimes single screen pixels. Notifications from the view collect as short
 * strings in one list that Load and TakeEvents empty, so an expected list covers just the steps
 * since then. Model positions are byte offsets and model lines count from 0, while Tk indices
 * count lines from 1 and columns in Tk's own character units.
 */
#include "editor_view_window.h"
#include "../../support/xdotool_runner.h"
#include "../editor_view_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "os/screen_work_area.h"
#include "platform/text16.h"
#include "scripteditor/tk_editor_text_view.h"
#include "scripteditor/tk_text_positions.h"

namespace {

using namespace dialog_test;
using Events = std::vector<std::string>;

// What the widget must show for the model's bytes.
std::string Shown(std::string_view bytes) {
    // A scratch document splits the lines, so the expected text follows the model's own idea of a
    // line end. The end bytes are left out and one newline is put between lines: "x\r\ny" is
    // expected as "x\ny".
    EditorTextDocument document;
    document.InsertText(0, bytes);
    std::string shown;
    for (int line = 0; line < document.LineCount(); ++line) {
        if (line > 0) shown += "\n";
        const int start = document.PositionFromLine(line);
        shown += U16ToUtf8(TkDisplayText(document.Text(start, document.LineEndPosition(line))));
    }
    return shown;
}

// The editor's style table and settings.
void ApplyEditorStyles(EditorTextView& view) {
    // The default style is set and spread by StyleClearAll before the rows below, which then
    // change single styles. Run later, the spreading would undo them.
    EditorTextStyle base;
    base.fore = {0, 0, 0};
    base.back = {0, 0, 0};
    view.SetStyle(kStyleDefault, base);
    view.StyleClearAll();
    view.SetCaretColour({255, 255, 255});
    view.SetSelectionBackground({69, 97, 121});
    struct Row { int style; EditorColour fore; EditorColour back; bool bold, italic; };
    const EditorColour black{0, 0, 0};
    // The tests rely on several of these rows by number: 5 for the keyword colour, 6 and 7 for
    // triple-quoted strings, 11 for identifiers and the annotation row for its dark red
    // background. Changing a colour here means changing the pixel or tag checks too.
    for (const Row& row : std::vector<Row>{
             {0, {255, 64, 64}, black, false, false},     {1, {0, 160, 0}, black, true, false},
             {2, {255, 255, 255}, black, false, false},   {3, {160, 160, 160}, black, false, false},
             {4, {160, 160, 160}, black, false, false},   {5, {255, 192, 96}, black, false, false},
             {6, {255, 0, 128}, {64, 0, 32}, true, false}, {7, {255, 255, 160}, {64, 64, 32}, true, false},
             {8, {255, 128, 128}, black, true, false},    {9, {255, 64, 64}, black, true, false},
             {10, {255, 255, 255}, black, false, false},  {11, {255, 255, 192}, black, false, false},
             {12, {0, 255, 0}, black, true, false},       {13, {160, 160, 160}, black, false, false},
             {14, {255, 192, 96}, black, false, false},   {15, {255, 128, 0}, black, false, true},
             {16, {160, 160, 160}, black, false, false},  {17, {160, 160, 160}, black, false, false},
             {18, {0, 255, 128}, {0, 64, 32}, true, false}, {19, {255, 255, 128}, {64, 64, 32}, true, false},
             {kStyleBraceLight, {255, 255, 255}, black, true, true}, {kStyleBraceBad, {255, 0, 0}, black, true, false},
             {kStyleIndentGuide, {96, 96, 96}, black, false, false},
             {kStyleAnnotation, {255, 224, 224}, {128, 0, 0}, true, true}}) {
        EditorTextStyle look = base;
        look.fore = row.fore;
        look.back = row.back;
        look.bold = row.bold;
        look.italic = row.italic;
        // Only annotations fill past the end of their text, which the annotation test checks with
        // a pixel near the label's right edge.
        look.eolFilled = row.style == kStyleAnnotation;
        view.SetStyle(row.style, look);
    }
    view.SetIndentationGuides(IndentationGuides::kLookForward);
    view.SetCompletionMaxRows(8);
    // The completion tests join their words with this byte. They write "append\x01" "apply" as two
    // literals because a hex escape takes every hex digit after it, and the 'a' of "apply" is one.
    view.SetCompletionSeparator('\x01');
    view.SetKeywords(0, editor_test::kPythonKeywords);
    view.SetTabWidth(4);
}

// Holds the view of the base fixture in its styled state and records what it reports. The helpers
// come in pairs of views on the same content: Model reads the document's bytes, Widget asks Tk,
// and ScreenBox gives places for pixel checks.
class TkEditorTextViewTest : public EditorViewWindowTest {
protected:
    void SetUp() override {
        EditorViewWindowTest::SetUp();
        ApplyEditorStyles(*view_);
        // The handler writes into a member of this fixture, so it is usable only as long as the
        // fixture lives.
        view_->SetNotificationHandler([this](const EditorNotification& n) { events_.push_back(editor_test::Describe(n)); });
        // A caret that does not blink keeps the pixels still.
        Tk({view_->TextWidget(), "configure", "-insertofftime", "0"});
        Show();
    }

    // Puts the text in as a starting state rather than an edit. Undo is off while the bytes go in
    // and the save point is set after them, so the first change a test makes is the one reported
    // as "unsaved". The events are cleared last, after Tk has handled its pending work, so none
    // from the loading reach the test.
    void Load(std::string_view bytes) {
        view_->SetUndoCollection(false);
        view_->AppendText(bytes);
        view_->SetUndoCollection(true);
        view_->EmptyUndoBuffer();
        view_->SetSavePoint();
        view_->GotoPosition(0);
        Tk({"update"});
        events_.clear();
    }
    ::testing::AssertionResult Xdotool(const std::vector<std::string>& arguments) {
        return RunXdotool(TkRootInterpreter(), arguments);
    }
    // Copies the bytes of the document shown at the moment, which after SetDocument is the new one
    // and not the fixture's own.
    std::string Model() const { return std::string(view_->Shown().Bytes()); }
    // xdotool types a character the keymap lacks through a key it binds for
    // the moment and unbinds at once; a window that reads the key after the
    // unbinding (a loaded machine) sees no character. Every event xdotool
    // caused has been handled when it returns, so a character that is not
    // there by then was lost, not late, and is typed again, as a person
    // types a key that did not take. A view that drops it fails all tries.
    ::testing::AssertionResult TypeEachUntilItArrives(const std::vector<std::string>& characters) {
        // Attempts 0, 1 and 2 type the character, and the check at attempt 3 gives up. Arrival is
        // judged by the model growing, so this suits only characters that add bytes, not ones that
        // replace a selection of the same size.
        constexpr int kTries = 3;
        for (const std::string& character : characters) {
            const size_t before = Model().size();
            for (int attempt = 0; Model().size() == before; ++attempt) {
                if (attempt == kTries)
                    return ::testing::AssertionFailure() << "'" << character << "' did not arrive in " << kTries
                                                         << " tries";
                // A run of xdotool that fails is returned at once; only a character that got lost
                // is tried again.
                if (::testing::AssertionResult typed = Xdotool({"type", character}); !typed) return typed;
            }
        }
        return ::testing::AssertionSuccess();
    }
    // A Tcl error comes back as the text "<error>", so a comparison fails with a readable value
    // instead of stopping the test.
    std::string Widget(std::initializer_list<std::string_view> words) {
        std::vector<std::string> call{view_->TextWidget()};
        call.insert(call.end(), words.begin(), words.end());
        return TkCall(call).value_or("<error>");
    }
    // The widget's box of a Tk index, in screen coordinates.
    std::vector<int> ScreenBox(const std::string& index) {
        // Tk gives no box for a character that is not visible. The result is then empty, so
        // callers check for four numbers before they use it.
        std::vector<int> box = Integers(Widget({"bbox", index}));
        if (box.size() != 4) return {};
        box[0] += std::stoi(Tk({"winfo", "rootx", view_->TextWidget()}));
        box[1] += std::stoi(Tk({"winfo", "rooty", view_->TextWidget()}));
        return box;
    }
    // The events without the UpdateUi ones, and whether an UpdateUi came last.
    Events TakeEvents(bool* updateLast = nullptr) {
        Events kept;
        for (const std::string& event : events_) {
            if (event != "ui") kept.push_back(event);
        }
        // Has to be worked out before the list is cleared. It is false when nothing at all was
        // reported.
        if (updateLast != nullptr) *updateLast = !events_.empty() && events_.back() == "ui";
        events_.clear();
        return kept;
    }

    // Notifications in the order they came, "ui" ones included, since the last Load, TakeEvents or
    // clear.
    Events events_;
};

// Follows one short text through typing, control keys, replacing a selection, pasting and undoing.
// After each step the model and the widget must hold the same text and the events must name the
// exact change.
TEST_F(TkEditorTextViewTest, TypingEditingPastingAndUndoGoThroughTheModel) {
    Load("");
    bool updateLast = false;
    ASSERT_TRUE(Xdotool({"type", "--delay", "20", "x = [1]"}));
    EXPECT_EQ(Model(), "x = [1]");
    EXPECT_EQ(view_->WidgetText(), "x = [1]");
    // "unsaved" comes once, after the first insertion, because that is what leaves the save point.
    // Each typed character gives its insertion first and its "char" event after it.
    EXPECT_EQ(TakeEvents(&updateLast),
              (Events{"ins 0 'x'", "unsaved", "char 'x'", "ins 1 ' '", "char ' '", "ins 2 '='", "char '='", "ins 3 ' '",
                      "char ' '", "ins 4 '['", "char '['", "ins 5 '1'", "char '1'", "ins 6 ']'", "char ']'"}));
    EXPECT_TRUE(updateLast);

    ASSERT_TRUE(Xdotool({"key", "Return", "Tab", "BackSpace"}));
    EXPECT_EQ(Model(), "x = [1]\n");
    EXPECT_EQ(view_->WidgetText(), Model());
    // Tab and BackSpace change the text without a "char" event, while Return reports its character
    // as the number 10.
    EXPECT_EQ(TakeEvents(&updateLast), (Events{"ins 7 '\n'", "char 10", "ins 8 '\t'", "del 8 '\t'"}));
    EXPECT_TRUE(updateLast);

    // The caret stands at the start of the empty second line, so Up brings it to column 0 of the
    // first. Three steps right then select "x =", and typing over it turns "x = [1]" into "y [1]",
    // as a deletion followed by an insertion.
    ASSERT_TRUE(Xdotool({"key", "Up", "shift+Right", "shift+Right", "shift+Right"}));
    EXPECT_EQ(Widget({"get", "sel.first", "sel.last"}), "x =");
    ASSERT_TRUE(Xdotool({"type", "y"}));
    EXPECT_EQ(Model(), "y [1]\n");
    EXPECT_EQ(view_->WidgetText(), Model());
    EXPECT_EQ(TakeEvents(), (Events{"del 0 'x ='", "ins 0 'y'", "char 'y'"}));

    Tk({"clipboard", "clear"});
    Tk({"clipboard", "append", "abc"});
    ASSERT_TRUE(Xdotool({"key", "ctrl+v"}));
    EXPECT_EQ(Model(), "yabc [1]\n");
    EXPECT_EQ(view_->WidgetText(), Model());
    EXPECT_EQ(TakeEvents(&updateLast), (Events{"ins 1 'abc'"}));  // no CharAdded for a paste
    EXPECT_TRUE(updateLast);

    ASSERT_TRUE(Xdotool({"key", "ctrl+z"}));
    EXPECT_EQ(Model(), "y [1]\n");
    EXPECT_EQ(view_->WidgetText(), Model());
    // One undo takes back the whole paste and leaves the "y" typed before it.
    EXPECT_EQ(TakeEvents(), (Events{"del 1 'abc'"}));
    EXPECT_TRUE(view_->CanRedo());
}

TEST_F(TkEditorTextViewTest, CharactersOfEveryWidthAndBytesThatAreNotUtf8MapBothWays) {
    Load("");
    ASSERT_TRUE(TypeEachUntilItArrives({"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}));
    EXPECT_EQ(Model(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The three characters take 2, 3 and 4 bytes, which makes 9.
    EXPECT_EQ(view_->CurrentPos(), 9);  // after the emoji's four bytes
    EXPECT_EQ(Widget({"index", "insert"}), "1.4");  // the emoji counts two in Tk
    EXPECT_EQ(view_->WidgetText(), Model());

    EditorTextDocument loaded;
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the zero, where a plain C string would end. The bytes
    // hold a lone 0xE9, which is not valid UTF-8, and two CR LF line ends.
    const std::string bytes = "caf\xE9\r\nx\r\n\0z"s;
    loaded.InsertText(0, bytes);
    view_->SetDocument(&loaded);
    Tk({"update"});
    EXPECT_EQ(view_->WidgetText(), Shown(bytes));
    struct Case { int position; const char* index; };
    for (const Case& c : std::vector<Case>{{0, "1.0"}, {3, "1.3"}, {4, "1.4"}, {6, "2.0"}, {7, "2.1"}, {9, "3.0"}}) {
        view_->SetSelection(c.position, c.position);
        EXPECT_EQ(Widget({"index", "insert"}), c.index) << c.position;
        // Moves the caret away first, so the mark command below has to bring it back by itself for
        // the check to pass.
        view_->SetSelection(0, 0);
        Widget({"mark", "set", "insert", c.index});  // through the widget's command, as its bindings do
        EXPECT_EQ(view_->CurrentPos(), c.position) << c.index;
    }
    view_->GotoPosition(4);
    ASSERT_TRUE(Xdotool({"type", "!"}));
    // The 0xE9, the CR LF pairs and the zero byte must come through an edit unchanged; only the
    // "!" is new.
    EXPECT_EQ(std::string(loaded.Bytes()), "caf\xE9!\r\nx\r\n\0z"s);
    EXPECT_EQ(view_->WidgetText(), Shown(loaded.Bytes()));
}

TEST_F(TkEditorTextViewTest, StylesAreTagsRetaggedWhereTheStylerRestyled) {
    Load("def f():\n    \"\"\"doc\n    string\"\"\"\na = '''x\nb = 1\n");
    EXPECT_EQ(Widget({"tag", "nextrange", "s5", "1.0"}), "1.0 1.3");
    EXPECT_EQ(Widget({"tag", "cget", "s5", "-foreground"}), "#ffc060");
    const std::vector<int> space = ScreenBox("3.1");  // a blank inside the triple-quoted string
    ASSERT_EQ(space.size(), 4u);
    // A blank has no glyph, so the middle of its box shows the plain background, here that of
    // style 7.
    EXPECT_EQ(ScreenPixel(space[0] + space[2] / 2, space[1] + space[3] / 2), (Pixel{64, 64, 32}));

    EXPECT_NE(Widget({"tag", "names", "5.0"}).find("s6"), std::string::npos);  // "b" inside the open string
    view_->GotoPosition(view_->LineEndPosition(3));
    ASSERT_TRUE(Xdotool({"type", "'''"}));
    EXPECT_NE(Widget({"tag", "names", "5.0"}).find("s11"), std::string::npos);  // now an identifier
    EXPECT_EQ(Widget({"tag", "names", "5.0"}).find("s6"), std::string::npos);
}

TEST_F(TkEditorTextViewTest, AnAnnotationTakesRoomBelowItsLineAndFollowsTheScrolling) {
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\n";
    Load(lines);
    view_->SetAnnotationsVisible(true);
    view_->SetAnnotation(3, "NameError: name 'x' is not defined");
    Tk({"update"});
    // The annotation is a label placed inside the text widget, and it is the first one placed
    // there, so index 0 finds it.
    const std::string label = Tk({"lindex", Tk({"place", "slaves", view_->TextWidget()}), "0"});
    ASSERT_NE(label, "");
    const std::vector<int> line3 = Integers(Widget({"bbox", "4.0"}));
    const std::vector<int> line4 = Integers(Widget({"bbox", "5.0"}));
    const int labelY = std::stoi(Tk({"winfo", "y", label}));
    EXPECT_GE(labelY, line3[1] + line3[3]);
    EXPECT_LT(labelY, line4[1]);
    const int labelRootX = std::stoi(Tk({"winfo", "rootx", label}));
    const int labelRootY = std::stoi(Tk({"winfo", "rooty", label}));
    EXPECT_EQ(ScreenPixel(labelRootX + std::stoi(Tk({"winfo", "width", label})) - 5, labelRootY + 3),
              (Pixel{128, 0, 0}));

    view_->SetFirstVisibleLine(1);
    Tk({"update"});
    // Scrolling down by one line must move the label up by exactly one line height.
    EXPECT_EQ(std::stoi(Tk({"winfo", "y", label})), labelY - view_->TextHeight(0));

    view_->ClearAnnotations();
    Tk({"update"});
    const std::vector<int> after3 = Integers(Widget({"bbox", "4.0"}));
    const std::vector<int> after4 = Integers(Widget({"bbox", "5.0"}));
    // With the annotation gone the lines touch again, so no extra room is left behind.
    EXPECT_EQ(after4[1], after3[1] + after3[3]);
    EXPECT_EQ(Tk({"place", "slaves", view_->TextWidget()}).find(label), std::string::npos);
}

TEST_F(TkEditorTextViewTest, IndicatorsAreTagsOverTheirCharacters) {
    Load("call(alpha, beta=  , gamma)\nword word\n");
    const auto box = [](IndicatorKind kind, EditorColour colour, int alpha, int outline) {
        return EditorIndicatorStyle{kind, colour, alpha, outline};
    };
    view_->SetIndicatorStyle(8, box(IndicatorKind::kRoundBox, {255, 0, 0}, 0x60, 0x80));
    view_->SetIndicatorStyle(9, box(IndicatorKind::kRoundBox, {128, 128, 128}, 0x50, 0x50));
    view_->SetIndicatorStyle(11, box(IndicatorKind::kDots, {255, 255, 255}, 0, 255));
    view_->SetIndicatorStyle(12, box(IndicatorKind::kStraightBox, {255, 0, 0}, 64, 255));
    view_->SetIndicatorStyle(14, box(IndicatorKind::kRoundBox, {255, 160, 0}, 0x50, 0x50));
    view_->FillIndicator(8, 0, 2);
    view_->FillIndicator(9, 28, 4);
    view_->FillIndicator(9, 33, 4);
    view_->FillIndicator(11, 21, 5);
    // The eight bytes run from 12 up to 20, so the range also takes in the comma at 19.
    view_->FillIndicator(12, 12, 8);  // "beta=  "
    view_->FillIndicator(14, 5, 5);
    Tk({"update"});
    EXPECT_EQ(Widget({"tag", "ranges", "i8"}), "1.0 1.2");
    EXPECT_EQ(Widget({"tag", "ranges", "i9"}), "2.0 2.4 2.5 2.9");
    EXPECT_EQ(Widget({"tag", "ranges", "i11"}), "1.21 1.26");
    EXPECT_EQ(Widget({"tag", "ranges", "i12"}), "1.12 1.20");
    EXPECT_EQ(Widget({"tag", "ranges", "i14"}), "1.5 1.10");
    const std::vector<int> blank = ScreenBox("1.18");
    ASSERT_EQ(blank.size(), 4u);
    // Column 18 is a blank inside indicator 12, so the pixel shows only the box's fill: red 255 at
    // alpha 64 of 255 over black gives 64.
    EXPECT_EQ(ScreenPixel(blank[0] + blank[2] / 2, blank[1] + blank[3] / 2), (Pixel{64, 0, 0}));
    // Text inserted inside a range joins it.
    view_->InsertText(14, "ta");
    // The insertion at 14 lies between 12 and 20, so the end moves by two columns to 22.
    EXPECT_EQ(Widget({"tag", "ranges", "i12"}), "1.12 1.22");
}

TEST_F(TkEditorTextViewTest, TheCompletionListOpensUnderTheWordAndTakesItsKeys) {
    Load("x = ap");
    view_->GotoPosition(6);
    events_.clear();
    // The 2 is the number of characters already typed, "ap", so the word to be replaced starts at
    // position 6 - 2 = 4.
    view_->ShowCompletionList(2, "append\x01" "apply\x01" "pop");
    Tk({"update"});
    const std::string window = view_->CompletionWindow();
    ASSERT_TRUE(UpdateUntil([&] { return Tk({"winfo", "ismapped", window}) == "1"; }));
    const std::string list = window + ".list";
    EXPECT_EQ(Tk({list, "size"}), "3");
    const std::vector<int> caret = ScreenBox("1.6");
    const std::vector<int> word = ScreenBox("1.4");
    ASSERT_EQ(caret.size(), 4u);
    EXPECT_GE(std::stoi(Tk({"winfo", "rooty", window})), caret[1] + caret[3]);
    // The list lines up with the start of the word at column 4, not with the caret at column 6.
    EXPECT_NEAR(std::stoi(Tk({"winfo", "rootx", window})), word[0], 2);
    const std::vector<int> row0 = Integers(Tk({list, "bbox", "0"}));
    const std::vector<int> row1 = Integers(Tk({list, "bbox", "1"}));
    EXPECT_EQ(view_->CompletionRowHeight(), row1[1] - row0[1]);

    ASSERT_TRUE(Xdotool({"key", "Down"}));
    EXPECT_EQ(Tk({list, "curselection"}), "1");
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_EQ(Model(), "x = apply");
    EXPECT_EQ(view_->WidgetText(), Model());
    EXPECT_EQ(Tk({"winfo", "ismapped", window}), "0");
    // The choice is reported before the text changes and the completion after it. Between them
    // "ap" is deleted and the whole word inserted, rather than just the missing "ply".
    EXPECT_EQ(TakeEvents(), (Events{"highlight append", "highlight apply", "choose apply@4", "del 4 'ap'", "unsaved",
                                    "ins 4 'apply'", "completed apply@4"}));
}

// The list stands above the caret's line when below it would reach past the
// lowest edge allowed: 23 pixels above the bottom of the usable area, which
// a window manager may make shorter than the screen.
TEST_F(TkEditorTextViewTest, TheCompletionListOpensAboveTheLineNearTheBottomOfTheUsableArea) {
    Display* display = XDisplay();
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // Xlib takes items of format 32 as an array of long, whatever the size of a long, so the
    // element type must stay long.
    const long workArea[] = {0, 0, DisplayWidth(display, DefaultScreen(display)), screenHeight - 40};
    const Atom property = XInternAtom(display, "_NET_WORKAREA", False);
    XChangeProperty(display, DefaultRootWindow(display), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(workArea), 4);
    // Waits until the server has handled the change, so the work area read next already has it.
    XSync(display, False);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    EXPECT_EQ(ScreenWorkArea(display, DefaultScreen(display)), (ScreenArea{0, 0, screenWidth, screenHeight - 40}));
    // The caret's line ends where the two-row list fits above the screen's
    // lowest edge with 10 pixels to spare, but not above the usable area's.
    Load("ap");
    view_->GotoPosition(2);
    const std::vector<int> line = Integers(Widget({"bbox", "1.0"}));
    ASSERT_EQ(line.size(), 4u);
    const int listHeight = 2 * view_->CompletionRowHeight() + 2;
    // Below the line the list would end 33 pixels above the screen's bottom. That clears the
    // screen's limit of 23 by 10, but the usable area ends 40 higher, which puts its limit at 63,
    // so the list would pass it by 30 and has to go above.
    const int lineBottom = screenHeight - 23 - listHeight - 10;
    const int windowTop = lineBottom - (line[1] + line[3]);
    Tk({"wm", "geometry", kWindow, "640x400+0+" + std::to_string(windowTop)});
    // The window moves only when the X server has dealt with the request, and the list's place
    // depends on where the line really is.
    ASSERT_TRUE(UpdateUntil([&] { return Tk({"winfo", "rooty", view_->TextWidget()}) == std::to_string(windowTop); }));
    view_->ShowCompletionList(2, "append\x01" "apply");
    const std::string window = view_->CompletionWindow();
    ASSERT_TRUE(UpdateUntil([&] { return Tk({"winfo", "ismapped", window}) == "1"; }));
    const std::vector<int> caret = ScreenBox("1.2");
    EXPECT_LE(std::stoi(Tk({"winfo", "rooty", window})) + std::stoi(Tk({"winfo", "height", window})), caret[1]);

    // With the property gone the whole screen counts again, and the same list at the same caret
    // now fits below the line. Removing it also keeps the shorter area from later users of this
    // display.
    XDeleteProperty(display, DefaultRootWindow(display), property);
    XSync(display, False);
    EXPECT_EQ(ScreenWorkArea(display, DefaultScreen(display)), (ScreenArea{0, 0, screenWidth, screenHeight}));
    // The list is closed and opened again so that its place is worked out anew with the larger
    // area.
    view_->CancelCompletionList();
    view_->ShowCompletionList(2, "append\x01" "apply");
    Tk({"update"});
    EXPECT_GE(std::stoi(Tk({"winfo", "rooty", window})), caret[1] + caret[3]);
}

TEST_F(TkEditorTextViewTest, DocumentsKeepTheirViewStateAndAReadOnlyOneRefusesKeys) {
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "value_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    Load(lines);
    view_->SetFirstVisibleLine(30);
    view_->SetSelection(view_->PositionFromLine(35) + 2, view_->PositionFromLine(35) + 7);
    EditorTextDocument other;
    other.InsertText(0, "other\n");
    view_->SetDocument(&other);
    Tk({"update"});
    EXPECT_EQ(Widget({"index", "@0,0"}), "1.0");
    view_->SetDocument(&document_);
    Tk({"update"});
    EXPECT_EQ(Widget({"index", "@0,0"}), "31.0");
    EXPECT_EQ(Widget({"tag", "ranges", "sel"}), "36.2 36.7");
    EXPECT_EQ(Widget({"index", "insert"}), "36.7");

    view_->SetReadOnly(true);
    Tk({"update"});
    const int left = std::stoi(Tk({"winfo", "rootx", view_->TextWidget()}));
    const int top = std::stoi(Tk({"winfo", "rooty", view_->TextWidget()}));
    // Samples a grid over the top left 300 by 200 pixels of the widget, every fifth column and
    // every seventh row. Comparing two of these relies on the caret not blinking, as SetUp
    // arranges.
    const auto snapshot = [&] {
        std::vector<Pixel> pixels;
        for (int y = 0; y < 200; y += 7) {
            for (int x = 0; x < 300; x += 5) pixels.push_back(ScreenPixel(left + x, top + y));
        }
        return pixels;
    };
    const std::vector<Pixel> before = snapshot();
    events_.clear();
    ASSERT_TRUE(Xdotool({"type", "zz"}));
    ASSERT_TRUE(Xdotool({"key", "Return", "BackSpace"}));
    Tk({"update"});
    // Two letters, Return and BackSpace make four refused keys, each reported once and none with a
    // change beside it.
    EXPECT_EQ(TakeEvents(), (Events{"read-only", "read-only", "read-only", "read-only"}));
    EXPECT_EQ(Model(), lines);
    EXPECT_EQ(view_->WidgetText(), Shown(lines));
    // A refused key must leave no trace on the screen either, such as a moved caret, a lost
    // selection or a scrolled view.
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
