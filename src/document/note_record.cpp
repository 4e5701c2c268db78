#include "document/note_record.h"

#include <algorithm>

#include "document/scripting_hooks.h"

template <int32_t Capacity>
void NotationSegmentSet<Capacity>::ReleaseAttachments()
{
  if (!segments) return;
  for (int32_t i = 0; i < std::min(count, Capacity); ++i) {
    std::vector<uint8_t>().swap(segments[i].block);
    std::vector<NotationSegmentRecord>().swap(segments[i].records);
  }
}

template struct NotationSegmentSet<kNotationSegmentCapacity>;
template struct NotationSegmentSet<kExtraNotationSegmentCapacity>;

ScriptObjectRef& ScriptObjectRef::operator=(ScriptObjectRef&& other) noexcept
{
  if (this != &other) {
    Reset(other.object_);
    other.object_ = nullptr;
  }
  return *this;
}

void ScriptObjectRef::Reset(void* object)
{
  void* dropped = object_;
  object_ = object;
  if (dropped != nullptr) document::scriptingHooks().DropNoteScriptObject(dropped);
}

void WVFreeNoteHarmonics(NoteRecord& note, int32_t row)
{
  if (note.analysisCount == 0 || (row != -1 && row != 0)) return;
  if (note.analysis) ClearHarmonicRecord(*note.analysis);
  note.analysis.reset();
}

void WVReleaseNoteAttachments(NoteRecord& note)
{
  note.notationSegments.ReleaseAttachments();
  note.extraNotationSegments.ReleaseAttachments();
  note.scriptObject.Reset();
}
