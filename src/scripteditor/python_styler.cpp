/*
 * Gives every byte of a Python source line a style number, one line per call. StyleLine builds a
 * LineLexer from the state in which the previous line ended, and the lexer's Run loop picks at
 * each position between string text and code, going by the mode of the innermost open string. Open
 * strings form a small stack of frames, because code inside an f-string field can open further
 * strings. At the line end the stack is packed into one integer, which the next line starts from,
 * so a line can only be styled once the end state of the line before it is known.
 */
#include "scripteditor/python_styler.h"

#include <cctype>

#include "scripteditor/editor_utf8.h"

namespace {

// Where the lexer is inside an open string: its text, a replacement field's
// code, the format after the field's ':', or a field nested in that format.
enum Mode : uint8_t { kText = 0, kField = 1, kSpec = 2, kSpecField = 3 };

// A string that is still open. quote, triple and f decide its style and where it ends, while mode
// and depth change only as an f-string's fields are read. raw changes nothing in the lexing, since
// a backslash keeps a quote from closing a raw string too.
struct Frame {
    char quote = '"';
    bool triple = false;
    bool raw = false;
    bool f = false;
    uint8_t mode = kText;
    uint8_t depth = 0;  // brackets open inside the field's code
};

// Strings nest only through f-string fields; deeper nesting than this is
// not kept across lines (and is rare enough to style approximately).
constexpr int kMaxFrames = 4;
// A packed frame has four flag bits, two bits of mode and four of depth. With 3 bits for the
// count, four frames take 3 + 4 * 10 = 43 of the 64 bits.
constexpr int kFrameBits = 10;
// The largest depth four bits can hold; 16 would spill into the next frame's bits.
constexpr uint8_t kMaxDepth = 15;

// An f-string in triple double quotes, inside a field with one bracket open, packs to 1 + 2 + 8 +
// 16 + 64 = 91.
uint64_t PackFrame(const Frame& frame) {
    return (frame.quote == '"' ? 1u : 0u) | (frame.triple ? 2u : 0u) | (frame.raw ? 4u : 0u) |
           (frame.f ? 8u : 0u) | (static_cast<uint64_t>(frame.mode) << 4) |
           (static_cast<uint64_t>(frame.depth) << 6);
}

Frame UnpackFrame(uint64_t bits) {
    Frame frame;
    frame.quote = (bits & 1u) != 0 ? '"' : '\'';
    frame.triple = (bits & 2u) != 0;
    frame.raw = (bits & 4u) != 0;
    frame.f = (bits & 8u) != 0;
    frame.mode = static_cast<uint8_t>((bits >> 4) & 3u);
    frame.depth = static_cast<uint8_t>((bits >> 6) & 15u);
    return frame;
}

uint8_t StringStyle(const Frame& frame) {
    if (frame.quote == '"') {
        if (frame.triple) return frame.f ? kPythonFTripleDouble : kPythonTripleDouble;
        return frame.f ? kPythonFString : kPythonString;
    }
    if (frame.triple) return frame.f ? kPythonFTripleSingle : kPythonTripleSingle;
    return frame.f ? kPythonFCharacter : kPythonCharacter;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordByte(char c) { return IsEditorWordByte(static_cast<unsigned char>(c)); }
bool IsOperator(char c) {
    static constexpr std::string_view kOperators = "+-*/%&|^~<>=!.,:;()[]{}@";
    return kOperators.find(c) != std::string_view::npos;
}

// r, u, f, b and the pairs br, rb, fr, rf, in any case.
bool IsStringPrefix(std::string_view word, bool* raw, bool* f) {
    if (word.empty() || word.size() > 2) return false;
    bool hasR = false, hasU = false, hasF = false, hasB = false;
    for (char c : word) {
        switch (std::tolower(static_cast<unsigned char>(c))) {
            case 'r': if (hasR) return false; hasR = true; break;
            case 'u': if (hasU) return false; hasU = true; break;
            case 'f': if (hasF) return false; hasF = true; break;
            case 'b': if (hasB) return false; hasB = true; break;
            default: return false;
        }
    }
    // One letter of a pair must be r, so Rb and fR pass while ub and fb do not. Repeated letters
    // such as rr were already refused in the loop.
    if (word.size() == 2 && (hasU || (hasF && hasB) || !hasR)) return false;
    *raw = hasR;
    *f = hasF;
    return true;
}

// Serves a single line. Each LexStringText or LexCode call consumes at least one byte, which is
// what ends the loop in Run, and styles must have room for the whole line including its line end.
class LineLexer {
public:
    LineLexer(std::string_view line, PythonLineState start, uint8_t* styles, const PythonStyler& styler)
        : line_(line), styles_(styles), styler_(styler) {
        // The line end is kept out of the lexed content, so a backslash before CR LF still counts
        // as the last byte of the line.
        contentEnd_ = line.size();
        while (contentEnd_ > 0 && (line[contentEnd_ - 1] == '\n' || line[contentEnd_ - 1] == '\r')) --contentEnd_;
        const auto count = static_cast<int>(start.packed & 7u);
        for (int i = 0; i < count && i < kMaxFrames; ++i) {
            frames_[static_cast<size_t>(i)] = UnpackFrame(start.packed >> (3 + kFrameBits * i));
            // A string carried over was open before this line, so if it is cut off here it is
            // repainted from the first byte.
            openedAt_[static_cast<size_t>(i)] = 0;
        }
        count_ = count;
    }

    PythonLineState Run() {
        while (pos_ < contentEnd_) {
            // In kField and kSpecField the bytes are Python code again, so they go to LexCode
            // although a string is open.
            if (count_ > 0 && (Top().mode == kText || Top().mode == kSpec)) {
                LexStringText();
            } else {
                LexCode();
            }
        }
        // Must run before the line end is painted, because it may drop frames and the line end
        // takes a string style only if string text is still open afterwards.
        CloseOneLineStrings();
        uint8_t endStyle = kPythonDefault;
        if (count_ > 0 && (Top().mode == kText || Top().mode == kSpec)) endStyle = StringStyle(Top());
        Paint(contentEnd_, line_.size(), endStyle);
        return Pack();
    }

private:
    Frame& Top() { return frames_[static_cast<size_t>(count_ - 1)]; }
    // Past the content this gives a zero byte, which matches none of the characters looked for, so
    // lookahead needs no bounds checks.
    char At(size_t position) const { return position < contentEnd_ ? line_[position] : '\0'; }
    void Paint(size_t from, size_t to, uint8_t style) {
        for (size_t i = from; i < to; ++i) styles_[i] = style;
    }
    void Take(size_t length, uint8_t style) {
        const size_t end = pos_ + length < contentEnd_ ? pos_ + length : contentEnd_;
        Paint(pos_, end, style);
        pos_ = end;
    }

    // Only open frames are written and the bits above them stay zero, so equal stacks give equal
    // numbers and two states can be compared as integers.
    PythonLineState Pack() const {
        uint64_t packed = static_cast<uint64_t>(count_);
        for (int i = 0; i < count_; ++i) {
            packed |= PackFrame(frames_[static_cast<size_t>(i)]) << (3 + kFrameBits * i);
        }
        return PythonLineState{packed};
    }

    // A string that is not triple-quoted ends with its line unless a
    // backslash continues the line: then it is cut off, and the whole of it
    // on this line (with whatever opened inside it) takes the unclosed style.
    void CloseOneLineStrings() {
        if (continued_) return;
        for (int i = 0; i < count_; ++i) {
            if (frames_[static_cast<size_t>(i)].triple) continue;
            // The outermost one-line string decides: this paints over styles already set, and the
            // string leaves the stack with all that is nested in it. If a line ends after f"""{
            // 'ab, then 'ab becomes unclosed while the triple-quoted string stays open in its
            // field.
            Paint(openedAt_[static_cast<size_t>(i)], contentEnd_, kPythonUnclosedString);
            count_ = i;
            return;
        }
    }

    void LexStringText() {
        Frame& frame = Top();
        const uint8_t style = StringStyle(frame);
        const char c = line_[pos_];
        if (c == '\\') {
            if (frame.f && (At(pos_ + 1) == '{' || At(pos_ + 1) == '}')) {
                // Only the backslash is taken, so the next step still sees the brace and can open
                // or close a field with it.
                Take(1, style);
                return;
            }
            if (pos_ + 1 == contentEnd_) continued_ = true;
            // The escaped byte goes with the backslash, so an escaped quote does not end the
            // string.
            Take(2, style);
            return;
        }
        if (c == frame.quote) {
            if (!frame.triple) {
                Take(1, style);
                --count_;
                return;
            }
            if (At(pos_ + 1) == c && At(pos_ + 2) == c) {
                Take(3, style);
                --count_;
                return;
            }
            Take(1, style);
            return;
        }
        if (frame.f && c == '{') {
            // A doubled brace is literal only in the text; in a format spec the first { already
            // opens a nested field.
            if (frame.mode == kText && At(pos_ + 1) == '{') {
                Take(2, style);
                return;
            }
            frame.mode = frame.mode == kText ? kField : kSpecField;
            frame.depth = 0;
            Take(1, kPythonOperator);
            return;
        }
        if (frame.f && c == '}') {
            if (frame.mode == kSpec) {
                frame.mode = kText;
                Take(1, kPythonOperator);
                return;
            }
            Take(At(pos_ + 1) == '}' ? 2 : 1, style);
            return;
        }
        Take(1, style);
    }

    void LexCode() {
        const char c = line_[pos_];
        // Blanks leave pendingName_ and atLineStart_ alone, so the name is still found after
        // several spaces and an indented @ still opens its line.
        if (c == ' ' || c == '\t' || c == '\f') {
            Take(1, kPythonDefault);
            return;
        }
        const bool atLineStart = atLineStart_;
        atLineStart_ = false;
        if (c == '\\') {
            if (pos_ + 1 == contentEnd_) continued_ = true;
            pendingName_ = kPythonDefault;
            Take(1, kPythonDefault);
            return;
        }
        // Inside a replacement field # starts no comment; it takes the default style further down
        // and lexing goes on behind it.
        if (c == '#' && count_ == 0) {
            Take(contentEnd_ - pos_, At(pos_ + 1) == '#' ? kPythonCommentBlock : kPythonComment);
            return;
        }
        if (IsDigit(c) || (c == '.' && IsDigit(At(pos_ + 1)))) {
            pendingName_ = kPythonDefault;
            LexNumber();
            return;
        }
        if (IsWordByte(c)) {
            LexWord();
            return;
        }
        pendingName_ = kPythonDefault;
        if (IsQuote(c)) {
            OpenString(0, false, false);
            return;
        }
        if (c == '@' && atLineStart && count_ == 0) {
            LexDecorator();
            return;
        }
        if (IsOperator(c)) {
            LexOperator(c);
            return;
        }
        Take(1, kPythonDefault);
    }

    // Inside a field, brackets are counted so that only a ':' or '}' at depth 0 belongs to the
    // field itself. In f"{x[1:2]:>{w}}" the first ':' is at depth 1 and changes nothing, the
    // second starts the spec, {w} goes to kSpecField and back to kSpec, and LexStringText handles
    // the last '}', which returns to kText.
    void LexOperator(char c) {
        if (count_ > 0) {
            Frame& frame = Top();
            if (c == '(' || c == '[' || c == '{') {
                if (frame.depth < kMaxDepth) ++frame.depth;
            } else if (c == ')' || c == ']') {
                if (frame.depth > 0) --frame.depth;
            } else if (c == '}') {
                if (frame.depth > 0) {
                    --frame.depth;
                } else {
                    frame.mode = frame.mode == kField ? kText : kSpec;
                }
            } else if (c == ':' && frame.depth == 0 && frame.mode == kField) {
                frame.mode = kSpec;
            }
        }
        Take(1, kPythonOperator);
    }

    void LexNumber() {
        const size_t start = pos_;
        const auto digitsOf = [&](auto accepts) {
            while (pos_ < contentEnd_ && (accepts(line_[pos_]) || line_[pos_] == '_')) ++pos_;
        };
        const char second = static_cast<char>(std::tolower(static_cast<unsigned char>(At(pos_ + 1))));
        if (line_[pos_] == '0' && (second == 'x' || second == 'o' || second == 'b')) {
            pos_ += 2;
            // Hex digits are accepted after 0o and 0b as well, so an out-of-range digit stays in
            // the literal.
            digitsOf([](char d) { return std::isxdigit(static_cast<unsigned char>(d)) != 0; });
        } else {
            digitsOf(IsDigit);
            if (At(pos_) == '.') {
                ++pos_;
                digitsOf(IsDigit);
            }
            const char e = At(pos_);
            if (e == 'e' || e == 'E') {
                const char sign = At(pos_ + 1);
                // An e is an exponent only when a digit follows, directly or after a sign. In
                // 3.14e-2j this skips e-, takes the 2, and leaves the j to the test below.
                if (IsDigit(sign) || ((sign == '+' || sign == '-') && IsDigit(At(pos_ + 2)))) {
                    pos_ += IsDigit(sign) ? 1 : 2;
                    digitsOf(IsDigit);
                }
            }
            if (At(pos_) == 'j' || At(pos_) == 'J') ++pos_;
        }
        // Letters stuck to a literal belong to it (and make it invalid).
        while (pos_ < contentEnd_ && IsWordByte(line_[pos_])) ++pos_;
        Paint(start, pos_, kPythonNumber);
    }

    void LexWord() {
        size_t end = pos_;
        while (end < contentEnd_ && IsWordByte(line_[end])) ++end;
        const std::string_view word = line_.substr(pos_, end - pos_);
        bool raw = false, f = false;
        // A prefix needs its quote right behind it; an f followed by anything else is an ordinary
        // word.
        if (IsQuote(At(end)) && IsStringPrefix(word, &raw, &f)) {
            pendingName_ = kPythonDefault;
            OpenString(word.size(), raw, f);
            return;
        }
        uint8_t style = kPythonIdentifier;
        // An announced name wins over both keyword sets.
        if (pendingName_ != kPythonDefault) {
            style = pendingName_;
        } else if (styler_.IsKeyword(0, word)) {
            style = kPythonKeyword;
        } else if (styler_.IsKeyword(1, word)) {
            style = kPythonSecondKeyword;
        }
        pendingName_ = word == "class" ? kPythonClassName : word == "def" ? kPythonFunctionName : kPythonDefault;
        Take(word.size(), style);
    }

    void OpenString(size_t prefixLength, bool raw, bool f) {
        const char quote = line_[pos_ + prefixLength];
        Frame frame;
        frame.quote = quote;
        frame.raw = raw;
        frame.f = f;
        frame.triple = At(pos_ + prefixLength + 1) == quote && At(pos_ + prefixLength + 2) == quote;
        const size_t length = prefixLength + (frame.triple ? 3 : 1);
        // With the stack full the quotes are painted but no frame is pushed, so the bytes behind
        // them are lexed as more of the field's code.
        if (count_ == kMaxFrames) {
            Take(length, StringStyle(frame));
            return;
        }
        openedAt_[static_cast<size_t>(count_)] = pos_;
        frames_[static_cast<size_t>(count_++)] = frame;
        Take(length, StringStyle(frame));
    }

    // "@" opening a line, and the dotted name after it.
    void LexDecorator() {
        size_t end = pos_ + 1;
        while (end < contentEnd_ && (line_[end] == ' ' || line_[end] == '\t')) ++end;
        while (end < contentEnd_ && (IsWordByte(line_[end]) || line_[end] == '.')) ++end;
        // For @app.route(x) this takes @app.route and leaves the bracket to LexOperator.
        Take(end - pos_, kPythonDecorator);
    }

    std::string_view line_;
    uint8_t* styles_;
    const PythonStyler& styler_;
    size_t pos_ = 0;
    size_t contentEnd_ = 0;
    std::array<Frame, kMaxFrames> frames_{};
    std::array<size_t, kMaxFrames> openedAt_{};
    int count_ = 0;
    bool continued_ = false;
    bool atLineStart_ = true;
    uint8_t pendingName_ = kPythonDefault;  // the style of a name that `class` or `def` announced
};

}  // namespace

void PythonStyler::SetKeywords(int set, std::string_view words) {
    if (set < 0 || set > 1) return;
    auto& keywords = keywords_[static_cast<size_t>(set)];
    // The new list replaces the old one, so an empty text leaves the set empty.
    keywords.clear();
    size_t position = 0;
    while (position < words.size()) {
        while (position < words.size() && std::isspace(static_cast<unsigned char>(words[position]))) ++position;
        size_t end = position;
        while (end < words.size() && !std::isspace(static_cast<unsigned char>(words[end]))) ++end;
        if (end > position) keywords.emplace(words.substr(position, end - position));
        position = end;
    }
}

bool PythonStyler::IsKeyword(int set, std::string_view word) const {
    if (set < 0 || set > 1) return false;
    const auto& keywords = keywords_[static_cast<size_t>(set)];
    return keywords.find(word) != keywords.end();
}

PythonLineState PythonStyler::StyleLine(std::string_view line, PythonLineState start, uint8_t* styles) const {
    return LineLexer(line, start, styles, *this).Run();
}
