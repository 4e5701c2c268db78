#include "interaction/note_view_press.h"

#include "document/note_list.h"

uint8_t SpanAnchorFlag = 0;
uint8_t ClickSpanFlag = 0;
float SpanAnchorStart = -1.0f;
float SpanAnchorEnd = -1.0f;
int32_t SelectedBarCount = 0;
std::array<int32_t, kMaxSelectedBars> SelectedBarIndices{};

SelectionIndexBounds SelectionIndexRange()
{
    const NoteList& selection = NoteSelection();
    if (selection.count <= 0) return {};
    // The selection keeps its indices ascending.
    return {static_cast<int32_t>(selection.items.front()),
            static_cast<int32_t>(selection.items[static_cast<size_t>(selection.count - 1)])};
}
