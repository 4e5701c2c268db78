// Event texts of script bindings, the Tk fields of view keys and the
// shortcut texts of RipScripts.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "../view/fake_view_clock.h"
#include "scripting/event_specs.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_key_events.h"
#include "scripting/script_shortcuts.h"

namespace {

// X11's keysym names and codes, from its definitions.
std::map<std::string, int32_t> X11Keysyms() {
    std::map<std::string, int32_t> names;
    // If the header cannot be opened, getline fails at once and the map comes back empty, which
    // the caller's size check catches.
    std::ifstream definitions("/usr/include/X11/keysymdef.h");
    // Group 1 is the name without its XK_ prefix and group 2 the digits without 0x, so "#define
    // XK_BackSpace 0xff08" gives BackSpace and ff08.
    const std::regex define(R"(#define XK_(\S+)\s+0x([0-9a-fA-F]+))");
    std::smatch match;
    for (std::string line; std::getline(definitions, line);) {
        // Lines that do not match are skipped, and emplace keeps the first code should a name come
        // twice.
        if (std::regex_search(line, match, define)) names.emplace(match[1], std::stoi(match[2], nullptr, 16));
    }
    return names;
}

// Walks the table once for order and codes, then asks KeysymName for the way back from code to
// name. It needs X11's header on the machine that runs it.
TEST(EventSpecsTest, KeysymTableHoldsX11sCodesInAscendingOrder) {
    const std::map<std::string, int32_t> x11 = X11Keysyms();
    ASSERT_GT(x11.size(), 1000u) << "keysymdef.h is readable";
    // Names X11 does not define, on the codes the table gives them.
    const std::map<std::string, int32_t> own{{"Win_L", 0xff5b},
                                             {"Win_R", 0xff5c},
                                             {"App", 0xff5d},
                                             {"gacute", 0x3bb},
                                             {"Greek_IOTAaccentdiaeresis", 0x7a6},
                                             {"Greek_UPSILONaccentdieresis", 0x7aa}};
    const auto table = ScriptKeysymTable();
    // The exact size is checked, so adding or removing a table entry means changing this number
    // too.
    ASSERT_EQ(table.size(), 889u);
    int32_t previous = 0;
    for (const NamedCode& entry : table) {
        const std::string name(entry.name);
        // Strictly greater, so no two entries can share a code, and with a start of 0 the first
        // code must be positive.
        EXPECT_GT(entry.code, previous) << name;
        previous = entry.code;
        // The exceptions are looked up first, because the X11 lookup below ends the test on a name
        // it does not find.
        const auto ownCode = own.find(name);
        if (ownCode != own.end()) {
            EXPECT_EQ(entry.code, ownCode->second) << name;
        } else {
            ASSERT_TRUE(x11.contains(name)) << name;
            EXPECT_EQ(entry.code, x11.at(name)) << name;
        }
    }
    // X11 has several names for some of these codes: 0xffc8 is both F11 and L1. As the table holds
    // one entry per code, this pins down which name comes back.
    for (const auto& [code, name] : std::map<int32_t, std::string>{{0x27, "quoteright"},
                                                                    {0x60, "quoteleft"},
                                                                    {0xa9, "copyright"},
                                                                    {0x8c2, "infinity"},
                                                                    {0xafb, "phonographcopyright"},
                                                                    {0xffc8, "L1"},
                                                                    {0xffdd, "R12"},
                                                                    {0xffde, "F33"},
                                                                    {0xffe0, "R15"}}) {
        EXPECT_EQ(KeysymName(code), name);
    }
}

// The expected values are written in the order type, modifiers, detail, clickCount, and {} stands
// for a text that gives no event.
struct SpecCase {
    const char* text;
    EventSpec expected;
};

TEST(EventSpecsTest, ParsesTextsIntoTypeModifiersDetailAndClicks) {
    FakeViewClock clock;
    // A timer's modifiers field holds the clock's time at parsing instead of modifier bits, so the
    // clock must be set before the first text is parsed.
    FakeViewClock::Milliseconds() = 123456;
    // Modifier bits are Alt 1, Control or Command 2 and Shift 4, so Control-Shift gives 2 + 4 = 6,
    // while the word Option adds nothing. clickCount is the number of clicks beyond the first: 1
    // for Double, 3 for Quadruple. A letter's detail is its small form, whichever case the text
    // has.
    const SpecCase cases[] = {
        {"a", {kBindKeyPress, 0, 'a', 0}},
        {"A", {kBindKeyPress, 0, 'a', 0}},
        {"!", {}},
        {" ", {}},
        {"<", {}},
        {">", {}},
        {"<>", {}},
        {"<Nothing>", {}},
        {"<Control-Shift-KeyPress-A>", {kBindKeyPress, 6, 'a', 0}},
        {"<Option-KeyPress-a>", {kBindKeyPress, 0, 'a', 0}},
        {"<Alt-KeyPress-a>", {kBindKeyPress, 1, 'a', 0}},
        {"<cmd-key-Return>", {kBindKeyPress, 2, 0xff0d, 0}},
        {"<KeyRelease>", {kBindKeyRelease, 0, 0, 0}},
        {"<Double-Button-1>", {kBindButtonPress, 0, 1, 1}},
        {"<Quadruple-ButtonPress-3>", {kBindButtonPress, 0, 3, 3}},
        {"<Button>", {kBindButtonPress, 0, 0, 0}},
        {"<ButtonRelease-1>", {kBindButtonRelease, 0, 1, 0}},
        // Three modifiers count, found in the table's order: Double is the
        // fourth.
        {"<Double-Shift-Alt-Control-Button-1>", {kBindButtonPress, 7, 1, 0}},
        {"<Timer-250>", {kBindTimer, 123456, 250, 0}},
        {"<Timer>", {kBindTimer, 123456, 0, 0}},
        {"<Motion>", {kBindMotion, 0, 0, 0}},
        {"<MapRequest>", {22, 0, 0, 0}},
        {"<Map>", {21, 0, 0, 0}},
        {"<All>", {kBindAll, 0, 0, 0}},
        {"<Undo-a>", {kBindUndo, 0, 0, 0}},
        {"<ControlEnded>", {kBindControlEnded, 0, 0, 0}},
        // "_" belongs to the name: keypad keys, modifier keys and lock keys
        // are keys, not a key with a modifier or another type.
        {"<KeyPress-KP_1>", {kBindKeyPress, 0, 0xffb1, 0}},
        {"<KeyRelease-Shift_L>", {kBindKeyRelease, 0, 0xffe1, 0}},
        {"<KeyPress-KP_Enter>", {kBindKeyPress, 0, 0xff8d, 0}},
        {"<KeyPress-Caps_Lock>", {kBindKeyPress, 0, 0xffe5, 0}},
        {"<Control-KeyPress-Alt_R>", {kBindKeyPress, 2, 0xffea, 0}},
    };
    for (const SpecCase& test : cases) {
        const EventSpec spec = ParseEventSpec(test.text);
        EXPECT_EQ(spec.type, test.expected.type) << test.text;
        EXPECT_EQ(spec.modifiers, test.expected.modifiers) << test.text;
        EXPECT_EQ(spec.detail, test.expected.detail) << test.text;
        EXPECT_EQ(spec.clickCount, test.expected.clickCount) << test.text;
    }
    // The way back gives the long names, although the parser also takes the short forms Button and
    // key.
    EXPECT_EQ(BindingTypeName(kBindButtonPress), "ButtonPress");
    EXPECT_EQ(BindingTypeName(kBindKeyPress), "KeyPress");
}

// code is what the view sends; keycode and keysym are the Tk fields expected for it.
struct ViewKeyCase {
    int32_t code;
    int32_t keycode;
    const char* keysym;
};

TEST(ScriptKeyEventsTest, ViewKeysWithoutCharacterMapToTheirTkNames) {
    // Different codes may share a result, as 5001 and 5004 both give Shift_L. The last two rows
    // have no Tk name: their code passes through as the keycode and the keysym stays empty.
    const ViewKeyCase cases[] = {
        {27, 9, "Escape"},         {36, 36, "Return"},        {65, 91, "KP_Decimal"},     {67, 63, "KP_Multiply"},
        {69, 86, "KP_Add"},        {71, 77, "Num_Lock"},      {75, 112, "KP_Divide"},     {78, 82, "KP_Subtract"},
        {82, 90, "KP_0"},          {83, 87, "KP_1"},          {84, 88, "KP_2"},           {85, 89, "KP_3"},
        {86, 83, "KP_4"},          {87, 84, "KP_5"},          {88, 85, "KP_6"},           {89, 79, "KP_7"},
        {91, 80, "KP_8"},          {92, 81, "KP_9"},          {112, 67, "F1"},            {121, 76, "F10"},
        {122, 77, "L1"},           {123, 96, "L2"},           {5000, 107, "Delete"},      {5001, 50, "Shift_L"},
        {5002, 37, "Control_L"},   {5003, 64, "Alt_L"},       {5004, 50, "Shift_L"},      {5005, 37, "Control_L"},
        {5006, 64, "Alt_R"},       {5007, 62, "Shift_R"},     {5008, 109, "Control_R"},   {5009, 113, "Alt_L"},
        {5010, 22, "BackSpace"},   {5011, 65385, "Cancel"},   {5012, 66, "Caps_Lock"},    {5013, 104, "Down"},
        {5014, 103, "End"},        {5015, 65378, "Execute"},  {5016, 97, "Home"},         {5017, 106, "Insert"},
        {5018, 100, "Left"},       {5022, 105, "Next"},       {5023, 110, "Pause"},       {5024, 111, "Print"},
        {5025, 99, "Prior"},       {5026, 102, "Right"},      {5027, 78, "Scroll_Lock"},  {5028, 98, "Up"},
        {5029, 23, "Tab"},         {5019, 5019, ""},          {40, 40, ""},
    };
    for (const ViewKeyCase& test : cases) {
        const TkKeyFields fields = MapMacKeyCode(test.code, 0, 0);
        EXPECT_EQ(fields.keycode, test.keycode) << test.code;
        EXPECT_EQ(fields.keysym, test.keysym) << test.code;
        // The numeric keysym must agree with the name table, also for the empty name of an
        // unmapped key.
        EXPECT_EQ(fields.keysymCode, KeysymCode(test.keysym)) << test.code;
        EXPECT_EQ(fields.character, "") << test.code;
    }
}

TEST(ScriptKeyEventsTest, CharactersGiveTheirKeysymsByModifier) {
    // The first three fields follow the argument order of MapMacKeyCode.
    struct Case {
        int32_t code, modifiers, character;
        const char* text;
        const char* keysym;
    };
    // Text and keysym are decided separately. With Shift, 'A' keeps the text "A" but has the
    // keysym "a"; code 36 is also the character "$", so Return carries that text.
    const Case cases[] = {
        {'a', 0, 'a', "a", "a"},
        {'A', 0, 'A', "A", "A"},  // a capital without Shift keeps its own keysym
        {'A', kBindShiftBit, 'A', "A", "a"},
        {'Z', kBindCommandBit, 'Z', "Z", "z"},        // the key code, as a small letter
        {'Q', kBindCommandBit, 17, "", ""},           // a control character is none
        {36, 0, 36, "$", "Return"},                   // the handler's Return
        {5010, 0, 5010, "\b", "BackSpace"},           // its BackSpace and Tab come as their codes
        {5029, 0, 5029, "\t", "Tab"},
        {'e', 0, 0xe9, "\xc3\xa9", "eacute"},         // a character above 127 is itself
        {'e', 0, 0x20ac, "\xe2\x82\xac", ""},         // and may have no keysym name
    };
    for (const Case& test : cases) {
        const TkKeyFields fields = MapMacKeyCode(test.code, test.modifiers, test.character);
        // The text is UTF-8, so the single character 0xe9 is expected as two bytes.
        EXPECT_EQ(fields.character, test.text) << test.character;
        EXPECT_EQ(fields.keysym, test.keysym) << test.character;
    }
    // 27 is a control character like the 17 above, yet the key keeps its keysym, which comes from
    // the key code.
    EXPECT_EQ(MapMacKeyCode(27, 0, 27).keysymCode, 0xff1b) << "Escape from the view comes without a character";
    // Tk's state uses X11's masks, not the binding bits: Shift 1, Command 8 (Mod1) and Option 16
    // (Mod2) add up to 25.
    EXPECT_EQ(TkModifierState(kBindShiftBit | kBindCommandBit | kBindOptionBit), 25);
    EXPECT_EQ(TkModifierState(kBindCommandBit), 8);
}

TEST(ScriptShortcutsTest, ParsesWordsKeysAndLetters) {
    // A shortcut packs its key into the upper 32 bits and its modifiers into the lower, Command or
    // Control as 2 and Shift as 4. "control-shift-command k" therefore gives 6, since both words
    // set the same bit. Without a key the whole value is 0, as "shift 5" shows.
    const std::pair<const char16_t*, uint64_t> cases[] = {
        {u"cmd shift p", (uint64_t{'P'} << 32) | 6},
        {u"ctrl f5", (uint64_t{116} << 32) | 2},
        {u"option x", uint64_t{'X'} << 32},
        {u"alt-x", uint64_t{'X'} << 32},
        {u"shift 5", 0},
        {u"", 0},
        {u"Command+Tab", (uint64_t{5029} << 32) | 2},
        {u"f1 f12", uint64_t{112} << 32},  // found from f12 down: the last found wins
        {u"SHFT F10", (uint64_t{121} << 32) | 4},
        {u"control-shift-command k", (uint64_t{'K'} << 32) | 6},
        {u"shifty", (uint64_t{'S'} << 32)},  // a word only as a whole word
    };
    for (const auto& [text, value] : cases) {
        // Narrowing each char16_t to a char is enough for the message, because the texts are plain
        // ASCII.
        EXPECT_EQ(ParseScriptShortcut(text), value) << std::string(text, text + std::char_traits<char16_t>::length(text));
    }
}

TEST(ScriptShortcutsTest, FormatsInBothFormsAndReadsTheLongFormBack) {
    const uint64_t shiftCommandP = ParseScriptShortcut(u"cmd shift p");
    EXPECT_EQ(FormatScriptShortcut(shiftCommandP, true), u"Shift-Command-P");
    EXPECT_EQ(FormatScriptShortcut(shiftCommandP, false), u"\u21e7\u2318P");
    // 7 is Option 1, Command 2 and Shift 4 together; the words come in a fixed order, with the key
    // last.
    EXPECT_EQ(FormatScriptShortcut((uint64_t{112} << 32) | 7, true), u"Shift-Option-Command-F1");
    EXPECT_EQ(FormatScriptShortcut((uint64_t{5029} << 32) | 2, false), u"\u2318TAB");
    EXPECT_EQ(FormatScriptShortcut(6, true), u"") << "no key, no shortcut";
    // None of these values has the Option bit. The parser sets no bit for that word, so such a
    // value would not come back the same from its long form.
    for (const uint64_t value : {shiftCommandP, (uint64_t{123} << 32) | 4, (uint64_t{5029} << 32) | 2,
                                 uint64_t{'Q'} << 32}) {
        EXPECT_EQ(ParseScriptShortcut(FormatScriptShortcut(value, true)), value);
    }
}

}  // namespace
