/*
 * Checks PromptForText against a scripted dialog put in place of the shell's AskForText hook. Each
 * test sets the dialog's answer, calls PromptForText, and then reads what the dialog was shown and
 * what came back: the text on OK, null on Cancel or when a prompt is already open.
 */
#include "interaction/text_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "interaction/shell_hooks.h"

namespace {

// A scripted dialog: what it was shown, and how it answers.
struct Dialog {
    int32_t asked = 0;
    std::u16string prompt;
    std::u16string shownText;
    int32_t capacity = 0;
    bool confirm = true;
    std::u16string typed;  // replaces the text on OK when not empty
    bool nestedRefused = false;
    bool nest = false;     // asks for a second prompt while open
};

// The hook function gets no context argument, so it shares its script and its records with the
// tests through this one static object.
Dialog& dialog()
{
    static Dialog scripted;
    return scripted;
}

bool ScriptedAskForText(const Text16* prompt, Text16* text, int32_t capacity)
{
    Dialog& d = dialog();
    ++d.asked;
    d.prompt = Text16View(prompt);
    d.shownText = Text16View(text);
    d.capacity = capacity;
    // Runs while the outer prompt is still open. If the inner call were let through, it would come
    // back here with nest still set, so the refusal is also what ends the recursion.
    if (d.nest) d.nestedRefused = PromptForText(u"again", u"") == nullptr;
    if (d.confirm && !d.typed.empty()) Text16CopyView(text, static_cast<size_t>(capacity), d.typed);
    return d.confirm;
}

class TextPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog() = {};
        interaction::shellHooks().AskForText = ScriptedAskForText;
    }
    void TearDown() override { interaction::shellHooks() = {}; }
};

TEST_F(TextPromptTest, OkAnswersTheEditedTextAndCancelAnswersNone)
{
    dialog().typed = u"Verse 2";
    const Text16* answer = PromptForText(u"Name of the RipCut:", u"RipCut 3");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(Text16View(answer), u"Verse 2");
    EXPECT_EQ(dialog().prompt, u"Name of the RipCut:");
    EXPECT_EQ(dialog().shownText, u"RipCut 3");
    // 256 units hold 255 of text and the terminator, which is why longer texts are cut to 255.
    EXPECT_EQ(dialog().capacity, 256);

    dialog().confirm = false;
    EXPECT_EQ(PromptForText(u"Name of the RipCut:", u"RipCut 3"), nullptr);
    EXPECT_EQ(dialog().asked, 2);
}

TEST_F(TextPromptTest, ConfirmedDefaultComesBackAsPlainText)
{
    // Both strings hold format specifiers and must come through unchanged, which they would not if
    // either were used as a format.
    const Text16* answer = PromptForText(u"%s%d%n", u"100%s %n");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(Text16View(answer), u"100%s %n");
    EXPECT_EQ(dialog().prompt, u"%s%d%n");
}

TEST_F(TextPromptTest, PromptAndDefaultAreCutTo255Units)
{
    const std::u16string longText(300, u'x');
    const Text16* answer = PromptForText(longText, longText);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(dialog().prompt.size(), 255u);
    EXPECT_EQ(Text16View(answer).size(), 255u);
}

TEST_F(TextPromptTest, SecondPromptWhileOneIsOpenAnswersNoneWithoutAsking)
{
    dialog().nest = true;
    ASSERT_NE(PromptForText(u"Name:", u"a"), nullptr);
    EXPECT_TRUE(dialog().nestedRefused);
    EXPECT_EQ(dialog().asked, 1);

    // Once closed, the next prompt asks again.
    dialog().nest = false;
    EXPECT_NE(PromptForText(u"Name:", u"a"), nullptr);
    EXPECT_EQ(dialog().asked, 2);
}

}  // namespace
