#pragma once
// The script editor's Python styling: a style number for every byte of a
// script, from Python's lexical rules (comments, string prefixes and quotes,
// escapes, line continuation, triple quotes across lines, f-strings with
// their replacement fields, numeric literals, keywords, decorators).
//
// Styling runs line by line. Each line's styling needs only the state at
// its start (what strings are open across the line end), so a document
// keeps every line's end state and restyles from a changed line until a line
// ends in the state it had before (editor_text_document.h).

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

// The style numbers the editor's style table is indexed by.
enum PythonStyle : uint8_t {
    kPythonDefault = 0,            // blanks, line ends and characters Python does not use
    kPythonComment = 1,            // "# ..."
    kPythonNumber = 2,
    kPythonString = 3,             // "..."
    kPythonCharacter = 4,          // '...'
    kPythonKeyword = 5,            // a word of keyword set 0
    kPythonTripleSingle = 6,       // '''...'''
    kPythonTripleDouble = 7,       // """..."""
    kPythonClassName = 8,          // the name after `class`
    kPythonFunctionName = 9,       // the name after `def`
    kPythonOperator = 10,
    kPythonIdentifier = 11,
    kPythonCommentBlock = 12,      // "## ..."
    kPythonUnclosedString = 13,    // a one-line string that the line end cuts off
    kPythonSecondKeyword = 14,     // a word of keyword set 1
    kPythonDecorator = 15,         // "@name" opening a line
    kPythonFString = 16,           // f"..."
    kPythonFCharacter = 17,        // f'...'
    kPythonFTripleSingle = 18,     // f'''...'''
    kPythonFTripleDouble = 19,     // f"""..."""
};

// What is open at a line's end: the strings (with the replacement fields of
// f-strings) that go on into the next line, innermost last. Compared whole.
struct PythonLineState {
    uint64_t packed = 0;
    friend bool operator==(PythonLineState, PythonLineState) = default;
};

class PythonStyler {
public:
    // Keyword set 0 or 1 from a list of words separated by blanks; words
    // are compared exactly. Other set numbers are ignored.
    void SetKeywords(int set, std::string_view words);

    // Styles one line: `line` holds its bytes and its line end (LF, CR or
    // CR LF, none for the last line), `styles` receives one style per byte.
    // Answers the state at the line's end.
    PythonLineState StyleLine(std::string_view line, PythonLineState start, uint8_t* styles) const;

    // Whether the word is in keyword set 0 or 1.
    bool IsKeyword(int set, std::string_view word) const;

private:

    std::array<std::set<std::string, std::less<>>, 2> keywords_;
};
