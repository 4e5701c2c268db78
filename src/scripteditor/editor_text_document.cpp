/*
 * Holds a document's text as UTF-8 bytes together with what must stay in step with it: a style per
 * byte, line starts, the styler's end state per line, indicator ranges, annotations and the undo
 * history. Edits are refused or clamped first and then go through Replace, which records them,
 * updates each structure, restyles and tells the observer. Undo and Redo send the recorded actions
 * through the same Replace with applyingHistory_ set, so that nothing is recorded twice. Positions
 * are byte offsets.
 */
#include "scripteditor/editor_text_document.h"

#include <algorithm>

#include "scripteditor/editor_utf8.h"

namespace {

// A line whose end state is not known yet (no real state has all count bits
// set).
constexpr uint64_t kUnknownState = ~uint64_t{0};

// Also defined when high is below low, where it gives low; std::clamp is not.
int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace

EditorTextDocument::EditorTextDocument() : indicators_(kIndicatorCount) {}

EditorTextDocument::~EditorTextDocument() {
    // The last call the observer gets, so that it can let go of the document.
    if (observer_ != nullptr) observer_->DocumentDestroyed(*this);
}

// Both ends are clamped, and a reversed range gives an empty string. The ends are not moved to
// character boundaries.
std::string EditorTextDocument::Text(int from, int to) const {
    from = Clamp(from, 0, Length());
    to = Clamp(to, 0, Length());
    if (to <= from) return {};
    return text_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

int EditorTextDocument::CharAt(int position) const {
    if (position < 0 || position >= Length()) return 0;
    // The cast keeps bytes from 0x80 up from turning negative.
    return static_cast<unsigned char>(text_[static_cast<size_t>(position)]);
}

int EditorTextDocument::LineFromPosition(int position) const {
    position = Clamp(position, 0, Length());
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return static_cast<int>(after - lineStarts_.begin()) - 1;
}

// The two sides differ: a negative line gives -1, a line past the last gives the text's length.
int EditorTextDocument::PositionFromLine(int line) const {
    if (line < 0) return -1;
    if (line >= LineCount()) return Length();
    return lineStarts_[static_cast<size_t>(line)];
}

int EditorTextDocument::LineEndPosition(int line) const {
    line = Clamp(line, 0, LineCount() - 1);
    if (line + 1 >= LineCount()) return Length();
    int end = lineStarts_[static_cast<size_t>(line) + 1];
    // LF is taken off before CR, so a CRLF goes whole and a lone LF or CR goes too. For "ab\r\n"
    // the end moves from 4 to 3 to 2.
    if (end > 0 && text_[static_cast<size_t>(end - 1)] == '\n') --end;
    if (end > lineStarts_[static_cast<size_t>(line)] && text_[static_cast<size_t>(end - 1)] == '\r') --end;
    return end;
}

// A position inside a character moves to its nearer edge, and to the start on a tie. In a
// three-byte character at 6, position 7 gives 6 and 8 gives 9.
int EditorTextDocument::ClampPosition(int position) const {
    position = Clamp(position, 0, Length());
    const int start = Utf8CharacterStart(text_, position);
    if (start == position) return position;
    const int end = start + Utf8CharacterLength(text_, start);
    return position - start <= end - position ? start : end;
}

// The caret may not stand between CR and LF; such a position moves before the CR.
int EditorTextDocument::ClampCaretPosition(int position) const {
    position = ClampPosition(position);
    if (position > 0 && position < Length() && text_[static_cast<size_t>(position - 1)] == '\r' &&
        text_[static_cast<size_t>(position)] == '\n')
        return position - 1;
    return position;
}

int EditorTextDocument::NextCaretPosition(int position) const {
    position = ClampCaretPosition(position);
    // CRLF counts as one step: in "a\r\nb" the caret goes from 1 to 3, and PreviousCaretPosition
    // takes it back from 3 to 1.
    if (position + 1 < Length() && text_[static_cast<size_t>(position)] == '\r' &&
        text_[static_cast<size_t>(position) + 1] == '\n')
        return position + 2;
    return NextUtf8Character(text_, position);
}

int EditorTextDocument::PreviousCaretPosition(int position) const {
    position = ClampCaretPosition(position);
    if (position >= 2 && text_[static_cast<size_t>(position - 1)] == '\n' &&
        text_[static_cast<size_t>(position - 2)] == '\r')
        return position - 2;
    return PreviousUtf8Character(text_, position);
}

// True means that the edit must not be made. Only the read-only case is reported to the observer.
bool EditorTextDocument::Refuse() {
    if (readOnly_) {
        if (observer_ != nullptr) observer_->ModifyAttemptRefused(*this);
        return true;
    }
    // An undo or redo step is half applied while it reports its changes:
    // a change made from inside one of those reports would no longer fit
    // the step's remaining positions, so it is not made.
    return applyingHistory_;
}

bool EditorTextDocument::InsertText(int position, std::string_view text, UndoMerge merge) {
    // Refuse comes first, so even an empty insertion into a read-only document is reported as an
    // attempt.
    if (Refuse() || text.empty()) return false;
    Replace(ClampPosition(position), 0, text, merge);
    return true;
}

bool EditorTextDocument::DeleteRange(int position, int length, UndoMerge merge) {
    if (Refuse()) return false;
    // Each end is clamped on its own, so a negative position shortens the range: -2 with length 5
    // deletes 0 to 3. A range that collapses at a character boundary deletes nothing.
    const int from = ClampPosition(position);
    const int to = ClampPosition(position + std::max(length, 0));
    if (to <= from) return false;
    Replace(from, to - from, {}, merge);
    return true;
}

// One insertion (removed 0) or deletion (inserted empty), followed through
// every structure of the document, then reported.
void EditorTextDocument::Replace(int position, int removed, std::string_view inserted, UndoMerge merge) {
    const bool insert = removed == 0;
    const auto length = insert ? static_cast<int>(inserted.size()) : removed;
    // Read before Record, which moves the place in the history and can change the answer.
    const bool wasModified = IsModified();
    EditorTextChange change;
    change.kind = insert ? EditorTextChange::kInsert : EditorTextChange::kDelete;
    change.position = position;
    change.length = length;
    // The removed bytes are copied while they are still there; the undo step and the observer both
    // need them.
    change.text = insert ? std::string(inserted) : Text(position, position + removed);
    if (!applyingHistory_) Record(insert, position, change.text, merge);

    // Looks at the byte before the change, since the edit can alter the previous line's ending: an
    // LF inserted after a lone CR turns the two into one CRLF. This and the line numbers below
    // must be taken before the text changes.
    const int firstLine = LineFromPosition(position > 0 ? position - 1 : 0);
    const int changeLine = LineFromPosition(position);
    const bool atLineStart = PositionFromLine(changeLine) == position;
    const int removedEnd = position + removed;
    const bool endsAtLineStart = PositionFromLine(LineFromPosition(removedEnd)) == removedEnd;
    const int oldLastLine = LineFromPosition(removedEnd);
    const int oldLineCount = LineCount();

    const auto at = static_cast<size_t>(position);
    if (insert) {
        text_.insert(at, inserted);
        // Placeholder styles keep one style per byte until Restyle writes the real ones.
        styles_.insert(styles_.begin() + position, inserted.size(), kPythonDefault);
    } else {
        text_.erase(at, static_cast<size_t>(removed));
        styles_.erase(styles_.begin() + position, styles_.begin() + removedEnd);
    }
    // Comes after the text was changed, because it reads the new bytes to find line ends.
    UpdateLineStarts(position, removed, insert ? length : 0);
    change.linesAdded = LineCount() - oldLineCount;
    const int newLastLine = LineFromPosition(position + (insert ? length : 0));
    // The states of the old lines touched are exchanged for unknown ones, one per new line, which
    // keeps one entry per line and stops Restyle from ending early on them.
    lineEndStates_.erase(lineEndStates_.begin() + firstLine, lineEndStates_.begin() + oldLastLine + 1);
    lineEndStates_.insert(lineEndStates_.begin() + firstLine, static_cast<size_t>(newLastLine - firstLine + 1),
                          kUnknownState);
    MoveIndicators(position, removed, insert ? length : 0);
    MoveAnnotations(changeLine, atLineStart && (insert || endsAtLineStart), change.linesAdded);
    std::tie(change.firstStyledLine, change.lastStyledLine) = Restyle(firstLine, newLastLine);

    // Told only now that every structure fits the new text, as the observer may read the document.
    // During undo and redo the save point is reported once, after the whole step.
    if (observer_ != nullptr) observer_->TextChanged(*this, change);
    if (!applyingHistory_) NotifySavePoint(wasModified);
}

// Needs a position of at least 1, since it reads the byte before it.
bool EditorTextDocument::IsLineStartAt(int position) const {
    const char before = text_[static_cast<size_t>(position - 1)];
    if (before == '\n') return true;
    return before == '\r' && (position == Length() || text_[static_cast<size_t>(position)] != '\n');
}

// A line starts after LF, and after CR that no LF follows, so only the
// starts next to the changed bytes can change; the others move by the
// change's length.
void EditorTextDocument::UpdateLineStarts(int position, int removed, int inserted) {
    const auto from = std::lower_bound(lineStarts_.begin() + 1, lineStarts_.end(), position);
    const auto to = std::upper_bound(from, lineStarts_.end(), position + removed);
    for (auto moved = to; moved != lineStarts_.end(); ++moved) *moved += inserted - removed;
    std::vector<int> found;
    for (int start = std::max(position, 1); start <= position + inserted; ++start) {
        if (IsLineStartAt(start)) found.push_back(start);
    }
    // Kept as an index because the erase below invalidates the iterators.
    const auto index = from - lineStarts_.begin();
    lineStarts_.erase(from, to);
    lineStarts_.insert(lineStarts_.begin() + index, found.begin(), found.end());
}

void EditorTextDocument::MoveIndicators(int position, int removed, int inserted) {
    for (auto& ranges : indicators_) {
        if (ranges.empty()) continue;
        if (removed == 0) {
            for (auto& range : ranges) {
                // Text inserted at a range's start pushes the range along, text inside it widens
                // it, and text at its end stays outside.
                if (position <= range.start) {
                    range.start += inserted;
                    range.end += inserted;
                } else if (position < range.end) {
                    range.end += inserted;
                }
            }
            continue;
        }
        // Positions inside the deleted span fall onto its start. Deleting 4 to 7 turns the ranges
        // 2 to 5 and 6 to 9 into 2 to 4 and 4 to 6, which are joined as 2 to 6. Ranges left empty
        // go, and the list stays sorted and disjoint, as IndicatorValueAt's search requires.
        const auto map = [&](int x) { return x <= position ? x : x >= position + removed ? x - removed : position; };
        std::vector<EditorIndicatorRange> kept;
        for (const auto& range : ranges) {
            const EditorIndicatorRange moved{map(range.start), map(range.end)};
            if (moved.end <= moved.start) continue;
            if (!kept.empty() && kept.back().end >= moved.start) {
                kept.back().end = std::max(kept.back().end, moved.end);
            } else {
                kept.push_back(moved);
            }
        }
        ranges = std::move(kept);
    }
}

// An annotation belongs to its line's text. Lines inserted above it push it
// down (also an insertion at its line's start); lines removed below its
// line join it and lose theirs; a deletion of whole lines from a line's
// start takes those lines' annotations with it.
void EditorTextDocument::MoveAnnotations(int line, bool wholeLinesFromStart, int linesAdded) {
    if (annotations_.empty() || linesAdded == 0) return;
    std::map<int, std::string> moved;
    const int removed = -linesAdded;
    for (auto& [annotated, text] : annotations_) {
        int target = annotated;
        if (linesAdded > 0) {
            if (annotated > line || (annotated == line && wholeLinesFromStart)) target += linesAdded;
        } else if (wholeLinesFromStart) {
            if (annotated >= line && annotated < line + removed) continue;
            if (annotated >= line + removed) target -= removed;
        } else {
            if (annotated > line && annotated <= line + removed) continue;
            if (annotated > line + removed) target -= removed;
        }
        moved.emplace(target, std::move(text));
    }
    annotations_ = std::move(moved);
}

// Styles from the first line on, until a line at or after the last changed
// one ends in the state it ended in before.
std::pair<int, int> EditorTextDocument::Restyle(int firstLine, int lastChangedLine) {
    // The line before the first changed one still has a valid end state to start from; the first
    // line starts from 0.
    PythonLineState state{firstLine > 0 ? lineEndStates_[static_cast<size_t>(firstLine - 1)] : 0};
    int line = firstLine;
    for (; line < LineCount(); ++line) {
        const int start = lineStarts_[static_cast<size_t>(line)];
        const int end = line + 1 < LineCount() ? lineStarts_[static_cast<size_t>(line) + 1] : Length();
        state = styler_.StyleLine(std::string_view(text_).substr(static_cast<size_t>(start),
                                                                 static_cast<size_t>(end - start)),
                                  state, styles_.data() + start);
        const uint64_t before = lineEndStates_[static_cast<size_t>(line)];
        lineEndStates_[static_cast<size_t>(line)] = state.packed;
        // The changed lines hold the unknown state, so the loop passes them and can stop only on a
        // line after them. An edit that opens a triple-quoted string changes the end states that
        // follow, and styling runs on until they agree again or the text ends.
        if (line >= lastChangedLine && before == state.packed) break;
    }
    // A loop that ran to the end leaves line one past the last.
    return {firstLine, std::min(line, LineCount() - 1)};
}

void EditorTextDocument::Record(bool insert, int position, std::string_view text, UndoMerge merge) {
    if (!collectUndo_) {
        // The recorded steps' positions no longer fit the text.
        if (!steps_.empty()) {
            steps_.clear();
            // The save point survives as 0 if the document stood on it; otherwise -1, which no
            // place in the history equals. A load with collection off therefore leaves a document
            // at its save point.
            savePoint_ = savePoint_ == current_ ? 0 : -1;
            current_ = 0;
        }
        mergeOpen_ = false;
        return;
    }
    DropRedo();
    UndoAction action{insert, position, std::string(text)};
    if (groupDepth_ > 0) {
        // The group's step is made by its first change, so a group without changes adds no empty
        // step; Undo and Redo read a step's first or last action and need one.
        if (!groupStarted_) {
            steps_.emplace_back();
            ++current_;
            groupStarted_ = true;
        }
        steps_.back().actions.push_back(std::move(action));
        return;
    }
    // A step never grows across the save point, or undo could not stop at the saved text.
    if (mergeOpen_ && !steps_.empty() && savePoint_ != current_ &&
        Joins(steps_.back(), insert, position, text, merge)) {
        steps_.back().actions.push_back(std::move(action));
    } else {
        steps_.push_back(UndoStep{{std::move(action)}, merge});
        ++current_;
    }
    mergeOpen_ = merge != UndoMerge::kNone;
}

// Joins only changes of the same kind that touch. Typing at 5 and then 6 joins, as does a one-byte
// backspace at 6 and then 5; forward deletes join when the position stays the same.
bool EditorTextDocument::Joins(const UndoStep& step, bool insert, int position, std::string_view text,
                               UndoMerge merge) const {
    if (merge == UndoMerge::kNone || step.merge != merge || step.actions.empty()) return false;
    const UndoAction& last = step.actions.back();
    switch (merge) {
        case UndoMerge::kTyping:
            return last.insert && insert && position == last.position + static_cast<int>(last.text.size());
        case UndoMerge::kBackspace:
            return !last.insert && !insert && position + static_cast<int>(text.size()) == last.position;
        case UndoMerge::kForwardDelete:
            return !last.insert && !insert && position == last.position;
        case UndoMerge::kNone:
            break;
    }
    return false;
}

void EditorTextDocument::DropRedo() {
    if (current_ >= static_cast<int>(steps_.size())) return;
    steps_.resize(static_cast<size_t>(current_));
    // The saved state lay among the dropped steps and can no longer be reached by redo.
    if (savePoint_ > current_) savePoint_ = -1;
}

void EditorTextDocument::SetUndoCollection(bool collect) {
    collectUndo_ = collect;
    mergeOpen_ = false;
}

void EditorTextDocument::EmptyUndoBuffer() {
    steps_.clear();
    // The text stays as it is, so a modified document remains modified: -1 matches no place in the
    // history until SetSavePoint is called.
    savePoint_ = savePoint_ == current_ ? 0 : -1;
    current_ = 0;
    groupStarted_ = false;
    mergeOpen_ = false;
}

void EditorTextDocument::BeginUndoGroup() {
    // Groups may nest; only the outermost opens a new step.
    if (groupDepth_++ == 0) groupStarted_ = false;
    mergeOpen_ = false;
}

void EditorTextDocument::EndUndoGroup() {
    // An end without a begin is ignored. This also covers a group whose depth Undo has reset
    // before its end arrives.
    if (groupDepth_ == 0) return;
    if (--groupDepth_ == 0) groupStarted_ = false;
    mergeOpen_ = false;
}

bool EditorTextDocument::CanUndo() const { return !readOnly_ && current_ > 0; }

bool EditorTextDocument::CanRedo() const { return !readOnly_ && current_ < static_cast<int>(steps_.size()); }

void EditorTextDocument::ApplyStep(const UndoStep& step, bool undo) {
    applyingHistory_ = true;
    const auto apply = [&](const UndoAction& action, bool insert) {
        Replace(action.position, insert ? 0 : static_cast<int>(action.text.size()),
                insert ? std::string_view(action.text) : std::string_view(), UndoMerge::kNone);
    };
    if (undo) {
        // Each action's position fits the text as it was when the action was made, so undo goes
        // backwards and applies the opposite of each.
        for (auto action = step.actions.rbegin(); action != step.actions.rend(); ++action) {
            apply(*action, !action->insert);
        }
    } else {
        for (const auto& action : step.actions) apply(action, action.insert);
    }
    applyingHistory_ = false;
}

int EditorTextDocument::Undo() {
    // Read-only documents stop at CanUndo without a report; Refuse then stops an observer from
    // calling undo inside a running step.
    if (!CanUndo() || Refuse()) return -1;
    groupDepth_ = 0;
    groupStarted_ = false;
    mergeOpen_ = false;
    const bool wasModified = IsModified();
    // A copy, because the observer runs while the step is applied and may empty the history, and
    // the step is still read afterwards.
    const UndoStep step = steps_[static_cast<size_t>(current_ - 1)];
    --current_;
    ApplyStep(step, true);
    NotifySavePoint(wasModified);
    const UndoAction& first = step.actions.front();
    // Where the caret belongs: at the start of text taken out again, or after text put back. Redo
    // mirrors this with the step's last action.
    return first.insert ? first.position : first.position + static_cast<int>(first.text.size());
}

int EditorTextDocument::Redo() {
    if (!CanRedo() || Refuse()) return -1;
    mergeOpen_ = false;
    const bool wasModified = IsModified();
    const UndoStep step = steps_[static_cast<size_t>(current_)];
    ++current_;
    ApplyStep(step, false);
    NotifySavePoint(wasModified);
    const UndoAction& last = step.actions.back();
    return last.insert ? last.position + static_cast<int>(last.text.size()) : last.position;
}

void EditorTextDocument::SetSavePoint() {
    // Also closes the merge, so typing after a save starts a new step. The observer is told even
    // if the document was already at its save point.
    savePoint_ = current_;
    mergeOpen_ = false;
    if (observer_ != nullptr) observer_->SavePointChanged(*this, true);
}

void EditorTextDocument::NotifySavePoint(bool wasModified) {
    // Reports only a crossing. If the document was modified before and now is not, the save point
    // was reached, so wasModified is itself the flag to send.
    if (observer_ != nullptr && wasModified != IsModified()) observer_->SavePointChanged(*this, wasModified);
}

int EditorTextDocument::StyleAt(int position) const {
    if (position < 0 || position >= Length()) return 0;
    return styles_[static_cast<size_t>(position)];
}

void EditorTextDocument::SetKeywords(int set, std::string_view words) {
    styler_.SetKeywords(set, words);
    // New keywords can restyle any line without changing its end state, so all states are
    // forgotten and the whole text is styled again.
    std::fill(lineEndStates_.begin(), lineEndStates_.end(), kUnknownState);
    const auto [first, last] = Restyle(0, LineCount() - 1);
    if (observer_ != nullptr) observer_->StylesChanged(*this, first, last);
}

void EditorTextDocument::FillIndicator(int indicator, int position, int length) {
    if (indicator < 0 || indicator >= kIndicatorCount) return;
    const int from = ClampPosition(position);
    const int to = ClampPosition(position + std::max(length, 0));
    if (to <= from) return;
    auto& ranges = indicators_[static_cast<size_t>(indicator)];
    std::vector<EditorIndicatorRange> merged;
    EditorIndicatorRange added{from, to};
    bool placed = false;
    for (const auto& range : ranges) {
        // Ranges that overlap or merely touch the new one are absorbed into it: with 2 to 5 and 8
        // to 10, filling 5 to 8 leaves the single range 2 to 10. Others keep their order around
        // it.
        if (range.end < added.start) {
            merged.push_back(range);
        } else if (added.end < range.start) {
            if (!placed) merged.push_back(added);
            placed = true;
            merged.push_back(range);
        } else {
            added.start = std::min(added.start, range.start);
            added.end = std::max(added.end, range.end);
        }
    }
    if (!placed) merged.push_back(added);
    ranges = std::move(merged);
    if (observer_ != nullptr) observer_->IndicatorChanged(*this, indicator, from, to);
}

void EditorTextDocument::ClearIndicator(int indicator, int position, int length) {
    if (indicator < 0 || indicator >= kIndicatorCount) return;
    const int from = ClampPosition(position);
    const int to = ClampPosition(position + std::max(length, 0));
    if (to <= from) return;
    auto& ranges = indicators_[static_cast<size_t>(indicator)];
    std::vector<EditorIndicatorRange> kept;
    for (const auto& range : ranges) {
        if (range.end <= from || range.start >= to) {
            kept.push_back(range);
            continue;
        }
        // A range reaching past both ends is split: clearing 4 to 6 in 2 to 10 leaves 2 to 4 and 6
        // to 10.
        if (range.start < from) kept.push_back({range.start, from});
        if (range.end > to) kept.push_back({to, range.end});
    }
    ranges = std::move(kept);
    if (observer_ != nullptr) observer_->IndicatorChanged(*this, indicator, from, to);
}

int EditorTextDocument::IndicatorValueAt(int indicator, int position) const {
    if (indicator < 0 || indicator >= kIndicatorCount) return 0;
    const auto& ranges = indicators_[static_cast<size_t>(indicator)];
    // Finds the last range that starts at or before the position; its end is exclusive, so 2 to 5
    // answers 1 for 4 and 0 for 5.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), position,
                                        [](int p, const EditorIndicatorRange& range) { return p < range.start; });
    return after != ranges.begin() && position < std::prev(after)->end ? 1 : 0;
}

const std::vector<EditorIndicatorRange>& EditorTextDocument::IndicatorRanges(int indicator) const {
    // Gives callers something to refer to when the indicator number is out of range.
    static const std::vector<EditorIndicatorRange> kNone;
    if (indicator < 0 || indicator >= kIndicatorCount) return kNone;
    return indicators_[static_cast<size_t>(indicator)];
}

void EditorTextDocument::SetAnnotation(int line, std::string_view text) {
    if (line < 0 || line >= LineCount()) return;
    // Empty text removes the line's annotation, so no empty one is stored and an empty answer from
    // Annotation means none.
    if (text.empty()) {
        annotations_.erase(line);
    } else {
        annotations_[line] = std::string(text);
    }
    if (observer_ != nullptr) observer_->AnnotationsChanged(*this);
}

void EditorTextDocument::ClearAnnotations() {
    if (annotations_.empty()) return;
    annotations_.clear();
    if (observer_ != nullptr) observer_->AnnotationsChanged(*this);
}

// The view points into the stored text and is valid only until that annotation is changed or
// removed.
std::string_view EditorTextDocument::Annotation(int line) const {
    const auto found = annotations_.find(line);
    return found == annotations_.end() ? std::string_view() : std::string_view(found->second);
}
