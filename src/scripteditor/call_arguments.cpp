/*
 * Leads the user through the arguments of one call at a time, from an inserted completion template
 * to the finished call. The editor state's single span holds the positions of the call's '(' and
 * ')', and an open below 0 means no session. ApplyCompletionTemplate or TrackCallSpan sets the
 * span, NoteTextModified must hear of edits to keep its end right, MoveToParameter steps between
 * arguments, and EndCallSession tidies the call and drops the span. Indicators laid over parameter
 * names carry the remaining state: which were optional and which still lack a value.
 */
#include "scripteditor/call_arguments.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "scripteditor/code_positions.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"

namespace {

// Both special characters take three bytes in UTF-8, which is where the byte counts 3 and 4 in the
// template code come from.
constexpr std::string_view kEllipsisCall = "(\xE2\x80\xA6)";
constexpr std::string_view kAlmostEqual = "\xE2\x89\x88";

// Dereferences the view without a test, so entry points check TheEditorState().view before
// anything here runs.
EditorTextView& View() { return *TheEditorState().view; }
CallSpan& Span() { return TheEditorState().callSpan; }

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
// The range test keeps std::isalnum within the values it is defined for; bytes of 128 and above
// never count as word characters.
bool IsWordCharacter(int c) { return c == '_' || (c >= 0 && c < 128 && std::isalnum(c)); }
bool IsQuote(int c) { return c == '"' || c == '\''; }
bool IsOpeningBracket(int c) { return c == '(' || c == '<' || c == '[' || c == '{'; }
bool IsValueStart(int c) { return IsQuote(c) || c == '<' || c == '[' || c == '{' || IsWordCharacter(c); }
bool SpanSet() { return Span().open >= 0 && Span().close > Span().open; }

void SetCaret(int position) { View().SetSelection(position, position); }

// The unmatched '(' before p within the scan limit, or -1.
int UnmatchedOpenBefore(int p, std::string_view text) {
    // Depth counts the ')' still waiting for their '('. In "f(a, g(b), " the scan meets g's ')'
    // and raises depth to 1, g's '(' lowers it to 0, and f's '(' then finds 0 and is the answer.
    int depth = 0;
    const int stop = std::max(0, p - kCallScanLimit);
    for (int i = std::min(p, static_cast<int>(text.size())) - 1; i >= stop; --i) {
        const char c = text[static_cast<size_t>(i)];
        if ((c != '(' && c != ')') || IsInStringLiteral(text, i)) continue;
        if (c == ')') {
            ++depth;
        } else if (depth-- == 0) {
            return i;
        }
    }
    return -1;
}

// Only blanks and commas from the position to the span's ')'.
bool OnlySeparatorsToClose(int from) {
    for (int i = from; i < Span().close; ++i) {
        const int c = View().CharAt(i);
        if (!IsBlank(c) && c != ',') return false;
    }
    return true;
}

void MarkMissingValue(int from, int to, bool missing) {
    if (to <= from) return;
    if (missing) {
        View().FillIndicator(kMissingValueIndicator, from, to - from);
    } else {
        View().ClearIndicator(kMissingValueIndicator, from, to - from);
    }
}

// Holds the re-entry flag for a scope. Deleting arguments can lead back through NoteTextModified
// to EndCallSession, which returns at once while the flag is set; the destructor lowers it on
// every way out.
class EndingGuard {
public:
    EndingGuard() { TheEditorState().endingCallSession = true; }
    ~EndingGuard() { TheEditorState().endingCallSession = false; }
    EndingGuard(const EndingGuard&) = delete;
    EndingGuard& operator=(const EndingGuard&) = delete;
};

// One argument of the walk, from its start to its ',' or the span's ')'.
struct Argument {
    int start = 0;
    int end = 0;   // the ',' or the ')'
    int next = 0;  // past the ',' and the blanks after it
    int afterEquals = -1;
    bool hasName = false;
    bool hasValue = false;
    bool placeholder = false;
};

// Only word characters and quotes count as name or value, and they count as value once a '=' has
// been passed. The optional indicator is looked up on those characters and on the '=' itself, so a
// placeholder is known by its marking, not by its text.
Argument ReadArgument(int start) {
    EditorTextView& view = View();
    Argument argument;
    argument.start = start;
    int at = start;
    for (; at < Span().close && view.CharAt(at) != ','; ++at) {
        const int c = view.CharAt(at);
        const bool placeholder = view.IndicatorValueAt(kOptionalParameterIndicator, at) != 0;
        if (c == '=') {
            argument.afterEquals = at + 1;
            argument.placeholder |= placeholder;
        } else if (IsWordCharacter(c) || IsQuote(c)) {
            argument.hasName = true;
            argument.hasValue |= argument.afterEquals >= 0;
            argument.placeholder |= placeholder;
        }
    }
    argument.end = at;
    if (at < Span().close) {
        ++at;
        while (at < Span().close && IsBlank(view.CharAt(at))) ++at;
    }
    argument.next = at;
    return argument;
}

// Walks the arguments: removes unfilled optional ones, marks keyword ones
// without value.
void WalkArguments() {
    EditorTextView& view = View();
    const int first = Span().open + 1;
    int at = first;
    // Deletions shorten the span through NoteTextModified, so Span().close is read afresh on each
    // turn instead of being kept in a local.
    while (at < Span().close) {
        const Argument argument = ReadArgument(at);
        const bool hasEquals = argument.afterEquals >= 0;
        if (argument.placeholder && hasEquals && !argument.hasValue) {
            // With more arguments behind it, the placeholder goes together with its comma and
            // blanks: "f(a=, b=2)" becomes "f(b=2)". The walk stays at the same position, where
            // the next argument now starts.
            if (argument.end < Span().close && !OnlySeparatorsToClose(argument.end)) {
                view.DeleteRange(argument.start, argument.next - argument.start);
                at = argument.start;
            } else {
                // Nothing but separators follows, so the comma before the placeholder must go too.
                // In "f(a=1, b=)" from backs up from 7 to 5 and four characters are deleted,
                // leaving "f(a=1)".
                int from = argument.start;
                while (from > first && (IsBlank(view.CharAt(from - 1)) || view.CharAt(from - 1) == ',')) --from;
                view.DeleteRange(from, Span().close - from);
                at = from;
            }
            continue;
        }
        const int markEnd = hasEquals ? argument.afterEquals : argument.end;
        if (argument.hasValue) {
            MarkMissingValue(argument.start, markEnd, false);
        } else if (hasEquals) {
            MarkMissingValue(argument.start, markEnd, true);
        } else if (argument.hasName) {
            MarkMissingValue(argument.start, markEnd, false);
        }
        if (argument.next == at) break;
        at = argument.next;
    }
}

// Looks for the argument after the current one. The first comma ends the current argument; after
// it, a '=' or the argument's end decides the target. In "f(1, 2)" from 3, the comma at 3 is
// passed, valueStart becomes 5, and reaching ')' at 6 selects the 2. Without a further comma or
// '=' the session ends.
bool MoveForwards(int p) {
    EditorTextView& view = View();
    bool commaSeen = false;
    int valueStart = -1;
    for (int i = p; i <= Span().close; ++i) {
        const int c = view.CharAt(i);
        if (c == '=') {
            SelectArgumentAt(i + 1);
            return true;
        }
        if (c == ',' || i == Span().close) {
            if (commaSeen) {
                SelectArgumentAt(valueStart >= 0 ? valueStart : i);
                return true;
            }
            commaSeen = c == ',';
            continue;
        }
        if (commaSeen && valueStart < 0 && (IsValueStart(c) || IsOpeningBracket(c))) valueStart = i;
        // Jumps to the closing bracket so that commas and '=' inside a nested group are not taken
        // for this call's own; max keeps the scan from running backwards.
        if (IsOpeningBracket(c)) i = std::max(i, StepOverGroup(i, +1));
    }
    EndCallSession();
    return true;
}

// Scans towards '(' for the previous argument. In "f(a=1, b=2)" from 9, the '=' at 8 belongs to
// the current argument and is skipped, the comma at 5 is counted, and the '=' at 3 leads to
// selecting the 1 at 4. For positional arguments, remembered holds the leftmost start seen so far.
bool MoveBackwards(int p) {
    EditorTextView& view = View();
    int commas = 0;
    int equals = 0;
    int remembered = -1;
    for (int i = p - 1; i > Span().open; --i) {
        const int c = view.CharAt(i);
        if (c == '=') {
            if (equals++ == 0 && commas == 0) continue;
            SelectArgumentAt(i + 1);
            return true;
        }
        if (c == ',') {
            if (++commas == 2 && remembered >= 0) {
                SelectArgumentAt(remembered);
                return true;
            }
            continue;
        }
        if (c == ')' || c == ']' || c == '}' || c == '>' || IsQuote(c)) {
            const int opening = StepOverGroup(i, -1);
            if (commas >= 1) {
                view.SetSelection(opening, i + 1);
                view.ScrollCaret();
                return true;
            }
            remembered = opening;
            i = opening;
            continue;
        }
        if (commas >= 1 && IsWordCharacter(c)) remembered = i;
        if ((c == '(' || c == '{') && remembered >= 0) {
            SelectArgumentAt(remembered);
            return true;
        }
    }
    if (remembered >= 0) {
        SelectArgumentAt(remembered);
        return true;
    }
    // The caret goes before the '(' first, because EndCallSession moves a caret still inside the
    // parentheses past the ')'.
    SetCaret(Span().open);
    EndCallSession();
    return true;
}

// The template's parameter names marked, each "≈" made "=" with the caret
// placed there; text indexes from k + 1 to the byte before the final ')'.
void MarkTemplateParameters(int position, std::string_view text, int k) {
    EditorTextView& view = View();
    // Works from the end backwards, since each "≈" turned into "=" shortens the document by two
    // bytes and would shift the offsets of names after it; those before it stay valid.
    int i = static_cast<int>(text.size()) - 2;
    while (i > k) {
        int indicator = 0;
        if (text[static_cast<size_t>(i)] == '=') {
            indicator = kKeywordParameterIndicator;
            --i;
        } else if (i - 2 >= k + 2 && text.substr(static_cast<size_t>(i - 2), 3) == kAlmostEqual) {
            const int at = position + i - 2;
            view.DeleteRange(at, 3);
            SetCaret(at);
            view.ReplaceSelection("=");
            indicator = kOptionalParameterIndicator;
            i -= 3;
        } else {
            --i;
            continue;
        }
        const int nameEnd = i;
        while (i > k && IsWordCharacter(static_cast<unsigned char>(text[static_cast<size_t>(i)]))) --i;
        if (nameEnd > i) view.FillIndicator(indicator, position + i + 1, nameEnd - i);
    }
}

}  // namespace

void SetCallArgumentIndicatorStyles(EditorTextView& view) {
    const EditorColour white{255, 255, 255};
    view.SetIndicatorStyle(kKeywordParameterIndicator, {IndicatorKind::kPlain, white, 0, 255});
    view.SetIndicatorStyle(kOptionalParameterIndicator, {IndicatorKind::kDots, white, 0, 255});
    view.SetIndicatorStyle(kMissingValueIndicator, {IndicatorKind::kStraightBox, {255, 0, 0}, 64, 255});
}

// Positions found in text are used directly as view positions, so text must begin at the
// document's start. A close of -1 asks for the matching parenthesis to be looked up.
void TrackCallSpan(int position, std::string_view text, int close) {
    if (!TheEditorState().view || position <= 0 || !IsCodePosition(View(), position)) return;
    const int open = UnmatchedOpenBefore(position, text);
    if (open >= 1 && IsWordCharacter(static_cast<unsigned char>(text[static_cast<size_t>(open - 1)]))) {
        if (close == -1) close = MatchBraceInCode(open);
        if (close > open) SetCallSpan(open, close);
    }
    if (Span().open < 0) return;
    // The span may have gone stale through edits; without both parentheses in place nothing can be
    // tidied, so all markings are dropped.
    if (View().CharAt(Span().open) != '(' || View().CharAt(Span().close) != ')') {
        ClearCallSpan(true);
        return;
    }
    const int caret = View().CurrentPos();
    // A caret directly before the ')' is still inside: for the span {3, 7}, positions 4 to 7 keep
    // the session going.
    if (caret < Span().open + 1 || caret > Span().close) EndCallSession();
}

void SetCallSpan(int open, int close) {
    // A call entirely before or after the old one finishes the old session first; a nested or
    // enclosing call simply takes over the span.
    if (Span().open >= 0 && (close < Span().open || Span().close < open)) EndCallSession();
    Span() = {open, close};
}

void ClearCallSpan(bool all) {
    if (SpanSet() && TheEditorState().view) {
        const int length = Span().close - Span().open;
        View().ClearIndicator(kKeywordParameterIndicator, Span().open, length);
        View().ClearIndicator(kOptionalParameterIndicator, Span().open, length);
        // Missing-value marks survive unless all is set, so a finished call keeps showing which
        // keywords lack a value.
        if (all) View().ClearIndicator(kMissingValueIndicator, Span().open, length);
    }
    Span() = {};
}

void NoteTextModified(int modificationType, int position, int length, int linesAdded, std::string_view /*text*/) {
    EditorState& state = TheEditorState();
    const bool insertion = (modificationType & kModificationInsert) != 0;
    const bool deletion = (modificationType & kModificationDelete) != 0;
    state.pendingInsertion = insertion && linesAdded > 0
                                 ? PendingInsertion{modificationType, position, length, linesAdded}
                                 : PendingInsertion{};
    if (!(insertion || deletion) || Span().open < 0) return;
    // An edit between the parentheses moves only the end: with the span {3, 7}, inserting two
    // bytes at 5 gives {3, 9}. One at or before the '(' ends the session.
    if (Span().open < position && position <= Span().close + length) {
        Span().close += insertion ? length : -length;
    } else {
        EndCallSession();
    }
}

void EndCallSession() {
    EditorState& state = TheEditorState();
    if (state.endingCallSession || !state.view) return;
    EndingGuard guard;
    EditorTextView& view = View();
    if (Span().open < 0 || view.CharAt(Span().open) != '(' || view.CharAt(Span().close) != ')') {
        ClearCallSpan(true);
        return;
    }
    // Must run before the span is cleared, since it recognises unfilled placeholders by the
    // optional indicator that ClearCallSpan removes.
    WalkArguments();
    const int caret = view.CurrentPos();
    if (caret >= Span().open + 1 && caret <= Span().close) SetCaret(Span().close + 1);
    ClearCallSpan(false);
}

// Expects text to be already in the document at position.
void ApplyCompletionTemplate(int position, std::string_view text) {
    if (!TheEditorState().view) return;
    EditorTextView& view = View();
    const int end = position + static_cast<int>(text.size());
    if (view.CharAt(end) == '(' || view.CharAt(end) == '[') {
        const int match = MatchBraceInCode(end);
        // The call already had arguments, so they win over the template's: "foo(a=)" completed
        // before "(1)" loses its own "(a=)", leaving "foo(1)" with the caret at 4. An existing
        // group without values is deleted instead, and the template stays.
        if (ArgumentsHaveValues(end + 1, match)) {
            if (text.ends_with(')') || text.ends_with(']')) {
                const int own = MatchBraceInCode(end - 1);
                if (own >= 0) {
                    view.DeleteRange(own, end - own);
                    SetCaret(own + 1);
                    return;
                }
            }
        } else if (match > end) {
            view.DeleteRange(end, match - end + 1);
        }
    }
    if (text.size() < 5 || !text.ends_with(')')) return;
    if (text.ends_with(kEllipsisCall)) {
        // For "foo(…)" at 10, end is 18 and the ellipsis starts at 14. Removing its three bytes
        // brings the ')' to 14, giving the span {13, 14} with the caret between the parentheses.
        const int ellipsis = end - 4;
        view.DeleteRange(ellipsis, 3);
        SetCaret(ellipsis);
        SetCallSpan(ellipsis - 1, ellipsis);
        return;
    }
    const std::string_view beforeClose = text.substr(0, text.size() - 1);
    if (!beforeClose.ends_with('=') && !beforeClose.ends_with(kAlmostEqual)) return;
    // Starting at size - 4 leaves room for at least one name byte and the '=' before the ')'. The
    // size test above keeps this from underflowing.
    const size_t k = text.find_last_of('(', text.size() - 4);
    if (k == std::string_view::npos || k < 1) return;
    SetCallSpan(position + static_cast<int>(k), end - 1);
    MarkTemplateParameters(position, text, static_cast<int>(k));
    MoveToParameter(+1, Span().open + 1);
}

// A position of -1 means the selection: its end going forwards, its start going backwards, so the
// selected value itself is passed over. True means the request was handled, even if that ended the
// session; false also covers a forward move with only blanks before the caret on its line.
bool MoveToParameter(int direction, int position) {
    if (!TheEditorState().view || !SpanSet()) return false;
    EditorTextView& view = View();
    int p = position;
    if (p == -1) {
        if (direction > 0) {
            if (view.CompletionListActive()) return false;
            p = std::max(view.CurrentPos(), view.Anchor());
            const int lineStart = view.PositionFromLine(view.LineFromPosition(p));
            bool onlyBlanks = true;
            for (int i = lineStart; i < p && onlyBlanks; ++i) onlyBlanks = IsBlank(view.CharAt(i));
            if (onlyBlanks) return false;
        } else {
            p = std::min(view.CurrentPos(), view.Anchor());
        }
    }
    if (p < Span().open + 1 || p > Span().close) {
        EndCallSession();
        return true;
    }
    return direction > 0 ? MoveForwards(p) : MoveBackwards(p);
}

int MatchBraceInCode(int position) {
    if (!TheEditorState().view) return -1;
    const int match = View().BraceMatch(position);
    return match >= 0 && IsCodePosition(View(), match) ? match : -1;
}

// Returns the position itself when no partner is found, so callers can always use the result as an
// index. Quotes are paired only within their own line.
int StepOverGroup(int position, int direction) {
    EditorTextView& view = View();
    const int c = view.CharAt(position);
    if (!IsQuote(c)) {
        const int match = MatchBraceInCode(position);
        return match != -1 ? match : position;
    }
    const int line = view.LineFromPosition(position);
    const int lineStart = view.PositionFromLine(line);
    const int lineEnd = view.LineEndPosition(line);
    for (int i = position + direction; i >= lineStart && i < lineEnd; i += direction) {
        if (view.CharAt(i) == c) return i;
    }
    return position;
}

// Selects the argument without surrounding blanks, or just places the caret where there is none.
// An opening bracket takes its whole group and ends the selection there, so both "[1, 2]" and
// "g(1)" are selected complete.
void SelectArgumentAt(int position) {
    EditorTextView& view = View();
    int first = -1;
    int last = -1;
    if (position < Span().close) {
        for (int i = position; i < view.Length();) {
            const int c = view.CharAt(i);
            if (c == ')' || c == ',' || c == '}') break;
            if (IsBlank(c)) {
                ++i;
                continue;
            }
            if (first < 0) first = i;
            if (IsQuote(c) || IsOpeningBracket(c)) {
                last = StepOverGroup(i, +1);
                if (IsOpeningBracket(c)) break;
                i = last + 1;
                continue;
            }
            last = i++;
        }
    }
    if (first >= 0) {
        view.SetSelection(first, last + 1);
    } else {
        SetCaret(position);
    }
    view.ScrollCaret();
}

// A bare name or number already counts as a value, whereas the contents of a nested '(' group are
// stepped over. Blanks and commas alone give false, as does a negative to from a failed brace
// match.
bool ArgumentsHaveValues(int from, int to) {
    if (!TheEditorState().view || to < 0) return false;
    for (int i = from; i < to; ++i) {
        const int c = View().CharAt(i);
        if (c == '=' && HasArgumentText(i + 1, to)) return true;
        if (IsValueStart(c)) return true;
        if (c == '(') i = std::max(i, StepOverGroup(i, +1));
    }
    return false;
}

bool HasArgumentText(int from, int to) {
    for (int i = from; i < to; ++i) {
        const int c = View().CharAt(i);
        if (IsBlank(c)) continue;
        return c != ',';
    }
    return false;
}
