/*
 * Checks the styles an EditorTextDocument gives to the bytes of Python source, going through the
 * document's own calls instead of the styler's. The parameterised test inserts a snippet into a
 * fresh document and compares the style of a marked run of bytes with the one its table row names.
 * The random test keeps a single document through many edits and, after each edit, compares its
 * styles with those of a new document that received the same bytes in one insertion. Keywords are
 * set before text goes in, and both documents of a comparison must have the same set, or they
 * would differ for reasons other than the edits.
 */
#include "scripteditor/python_styler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor_view_fixture.h"
#include "scripteditor/editor_text_document.h"

namespace {

struct StyleCase {
    const char* text;
    const char* at;     // every byte of its first occurrence (after `after`) has the style
    int style;
    const char* after = "";
};

class PythonStylingTest : public ::testing::TestWithParam<StyleCase> {};

// Offsets are byte offsets in both the std::string and the document, so a character outside ASCII
// takes several checks: the name with the accented e is five bytes, and both bytes of that letter
// must be identifier-styled.
TEST_P(PythonStylingTest, StylesTheMarkedBytes) {
    const StyleCase& c = GetParam();
    EditorTextDocument document;
    document.SetKeywords(0, editor_test::kPythonKeywords);
    document.SetKeywords(1, "self cls");
    document.InsertText(0, c.text);
    const std::string text = c.text;
    // The search starts where `after` begins, not past its end. In "def bar(x):" the "(" is at 7,
    // so "x" is found at 8. A missing `after` gives npos, the outer search then fails too, and the
    // assertion below stops the case.
    const size_t from = text.find(c.at, text.find(c.after));
    ASSERT_NE(from, std::string::npos) << c.at;
    for (size_t i = from; i < from + std::string(c.at).size(); ++i) {
        EXPECT_EQ(document.StyleAt(static_cast<int>(i)), c.style)
            << "byte " << i << " ('" << text[i] << "') of \"" << c.text << "\"";
    }
}

// `after` is needed where the marked text also occurs earlier: in "x = f'{x}'" the first x is the
// assigned name, and starting from "{" reaches the one inside the braces. Several rows pin down
// where a state ends: an unclosed quote stops at its line end, a backslash before the line end
// carries the string on, doubled braces stay string text, and a format spec goes back to string
// style around its nested field.
INSTANTIATE_TEST_SUITE_P(
    Snippets, PythonStylingTest,
    ::testing::Values(
        StyleCase{"if x:\n    pass\n", "if", kPythonKeyword}, StyleCase{"print(x)", "print", kPythonKeyword},
        StyleCase{"exec(x)", "exec", kPythonKeyword}, StyleCase{"async def f(): await g", "await", kPythonKeyword},
        StyleCase{"x = None", "None", kPythonKeyword}, StyleCase{"iff = 1", "iff", kPythonIdentifier},
        StyleCase{"match = 1", "match", kPythonIdentifier}, StyleCase{"self.x = 1", "self", kPythonSecondKeyword},
        StyleCase{"café = 1", "café", kPythonIdentifier},
        StyleCase{"class Foo(Base):", "class", kPythonKeyword}, StyleCase{"class Foo(Base):", "Foo", kPythonClassName},
        StyleCase{"class Foo(Base):", "Base", kPythonIdentifier},
        StyleCase{"def bar(x):", "bar", kPythonFunctionName}, StyleCase{"def bar(x):", "x", kPythonIdentifier, "("},
        StyleCase{"x = 1  ## block note", "## block note", kPythonCommentBlock},
        StyleCase{"x = 1  # line note", "# line note", kPythonComment},
        StyleCase{"s = 'abc\nx = 1", "'abc", kPythonUnclosedString},
        StyleCase{"s = 'abc\nx = 1", "x", kPythonIdentifier, "\n"},
        StyleCase{"s = \"a\\\nb\" + c", "b\"", kPythonString},
        StyleCase{"s = 'it\\'s'", "'it\\'s'", kPythonCharacter},
        StyleCase{"s = r'\\''", "r'\\''", kPythonCharacter},
        StyleCase{"@decorator.name\ndef f(): pass", "@decorator.name", kPythonDecorator},
        StyleCase{"y = a @ b", "@", kPythonOperator},
        StyleCase{"x = rb\"x\"", "rb\"x\"", kPythonString}, StyleCase{"x = Rb'x'", "Rb'x'", kPythonCharacter},
        StyleCase{"x = br'x'", "br'x'", kPythonCharacter},
        StyleCase{"x = f'{x}'", "f'", kPythonFCharacter}, StyleCase{"x = f'{x}'", "{", kPythonOperator},
        StyleCase{"x = f'{x}'", "x", kPythonIdentifier, "{"}, StyleCase{"x = f'{x}'", "'", kPythonFCharacter, "}"},
        StyleCase{"x = f'{{x}}'", "{{x}}'", kPythonFCharacter},
        StyleCase{"x = f'{v:>{w}}!'", ">", kPythonFCharacter}, StyleCase{"x = f'{v:>{w}}!'", "w", kPythonIdentifier},
        StyleCase{"x = f'{v:>{w}}!'", "!'", kPythonFCharacter},
        StyleCase{"x = f\"a{b}c\"", "c\"", kPythonFString},
        StyleCase{"x = f\"\"\"a\nb\"\"\"", "b\"\"\"", kPythonFTripleDouble},
        StyleCase{"x = f'''a\nb'''", "b'''", kPythonFTripleSingle},
        StyleCase{"x = '''a\nb'''", "b'''", kPythonTripleSingle},
        StyleCase{"x = \"\"\"def\nclass\"\"\" + y", "class\"\"\"", kPythonTripleDouble},
        StyleCase{"x = \"\"\"def\nclass\"\"\" + y", "y", kPythonIdentifier, "+"},
        StyleCase{"x = 0x_1F", "0x_1F", kPythonNumber}, StyleCase{"x = 1_000.5e-3j", "1_000.5e-3j", kPythonNumber},
        StyleCase{"x = .5 + 0o17 + 0b1_0", ".5", kPythonNumber}, StyleCase{"x = .5 + 0o17 + 0b1_0", "0b1_0", kPythonNumber},
        StyleCase{"a += (b[1])", "+=", kPythonOperator}, StyleCase{"a += (b[1])", "])", kPythonOperator},
        StyleCase{"x = 1\r\ny = 'a\r\nz = 2", "z", kPythonIdentifier},
        StyleCase{"x = 1\ry = 'a\rz = 2", "'a", kPythonUnclosedString}));

// Styling only from the changed line until the old line-end state comes
// back must give what styling the whole text gives, whatever the edits.
TEST(PythonStylingIncrementalTest, RandomEditsStyleAsTheWholeText) {
    // Many pieces open something that they do not close, so one edit can change the state of every
    // later line. Deletions can also cut a piece apart, for example splitting "\r\n" or the two
    // bytes of \xC3\xA9.
    static const std::vector<std::string> kPieces = {
        "'''", "\"\"\"", "'", "\"", "#", "## ", "\n", "\r\n", "\r", "\\\n", "f'{", "f\"\"\"{", "}", "{", ":", "(",
        ")", "def ", "class ", "x", " = ", "1.5e3", "0x1F", "rb'", "@deco\n", "\t", "\xC3\xA9", "\xFF", "print "};
    // The fixed seed makes a failing step come back at the same edit in each run.
    std::mt19937 random(4242);
    EditorTextDocument document;
    document.SetKeywords(0, editor_test::kPythonKeywords);
    for (int step = 0; step < 500; ++step) {
        const auto length = static_cast<unsigned>(document.Length());
        // The length test comes first because an empty document would make the modulo below divide
        // by zero; the first step therefore inserts.
        if (length > 0 && random() % 3 == 0) {
            const auto at = static_cast<int>(random() % length);
            // The count is 1 to 6 and may reach past the end: with length 3 and `at` 2, six bytes
            // can be asked for where one is left.
            document.DeleteRange(at, static_cast<int>(random() % 6) + 1);
        } else {
            const std::string& piece = kPieces[random() % kPieces.size()];
            // The extra one lets the position equal the length, which appends.
            document.InsertText(static_cast<int>(random() % (length + 1)), piece);
        }
        EditorTextDocument whole;
        whole.SetKeywords(0, editor_test::kPythonKeywords);
        whole.InsertText(0, document.Bytes());
        // Stops at the first difference, since later steps would build on styles that are already
        // wrong.
        ASSERT_EQ(document.Styles(), whole.Styles()) << "after edit " << step << " of \"" << document.Bytes() << "\"";
    }
}

}  // namespace
