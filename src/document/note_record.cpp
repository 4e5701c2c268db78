/*
 * Frees, moves and deep-copies what a note owns. A deep copy is assembled in a local note and
 * moved into the target as the last step, so running out of memory midway leaves the target as it
 * was. Freeing an analysis takes the render lock, and a script object is let go through the
 * scripting hooks.
 */
#include "document/note_record.h"

#include <algorithm>
#include <new>

#include "document/scripting_hooks.h"
#include "platform/engine_locks.h"

template <int32_t Capacity>
void NotationSegmentSet<Capacity>::ReleaseAttachments()
{
  if (!segments) return;
  // A count of -1 runs no pass, and a count above Capacity is cut to the array's length.
  for (int32_t i = 0; i < std::min(count, Capacity); ++i) {
    // Swapping with an empty temporary gives the memory back at once; clear() would keep the
    // capacity allocated.
    std::vector<uint8_t>().swap(segments[i].block);
    std::vector<NotationSegmentRecord>().swap(segments[i].records);
  }
}

template <int32_t Capacity>
NotationSegmentSet<Capacity> NotationSegmentSet<Capacity>::Clone() const
{
  NotationSegmentSet copy;
  copy.count = count;
  if (segments) {
    copy.segments = std::make_unique<NotationSegment[]>(Capacity);
    // The whole array is copied, not just the count in use; vector assignment gives each segment
    // its own block and records.
    std::copy(segments.get(), segments.get() + Capacity, copy.segments.get());
  }
  return copy;
}

template struct NotationSegmentSet<kNotationSegmentCapacity>;
template struct NotationSegmentSet<kExtraNotationSegmentCapacity>;

ScriptObjectRef& ScriptObjectRef::operator=(ScriptObjectRef&& other) noexcept
{
  if (this != &other) {
    // Reset drops the reference held so far; clearing other afterwards leaves a single owner, so
    // the reference is not dropped twice.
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
  MutexHold renderHold(&PlaybackRenderLock);  // playback renders without the DocumentLock
  if (note.analysis) ClearHarmonicRecord(*note.analysis);
  note.analysis.reset();
}

void WVReleaseNoteAttachments(NoteRecord& note)
{
  note.notationSegments.ReleaseAttachments();
  note.extraNotationSegments.ReleaseAttachments();
  note.scriptObject.Reset();
}

void CopyNoteFields(const NoteRecord& source, NoteRecord& copy)
{
  copy.firstStart = source.firstStart;
  copy.firstEnd = source.firstEnd;
  copy.unstretchedStart = source.unstretchedStart;
  copy.unstretchedEnd = source.unstretchedEnd;
  copy.start = source.start;
  copy.end = source.end;
  copy.frequency = source.frequency;
  copy.pitch = source.pitch;
  copy.renderWord = source.renderWord;
  copy.analysisCount = source.analysisCount;
  copy.ripFileInt = source.ripFileInt;
  copy.ripFileByte = source.ripFileByte;
  std::copy(std::begin(source.ripFileFloats), std::end(source.ripFileFloats), copy.ripFileFloats);
  copy.level = source.level;
  std::copy(std::begin(source.maskingBytes), std::end(source.maskingBytes), copy.maskingBytes);
  copy.flags = source.flags;
  copy.staff = source.staff;
  copy.voice = source.voice;
  copy.groupId = source.groupId;
  copy.clipboardLink = source.clipboardLink;
  copy.undoValue = source.undoValue;
  copy.analysisLinkId = source.analysisLinkId;
}

bool CopyNoteRecord(const NoteRecord& source, NoteRecord& copy, bool newId)
{
  NoteRecord made;
  try {
    if (source.analysis) {
      made.analysis = DuplicateNote(source.analysis.get(), false, newId);
      if (!made.analysis) return false;
    }
    made.notationSegments = source.notationSegments.Clone();
    made.extraNotationSegments = source.extraNotationSegments.Clone();
  } catch (const std::bad_alloc&) {
    return false;
  }
  CopyNoteFields(source, made);
  // made holds no script object, so this move also drops the one that copy held.
  copy = std::move(made);
  return true;
}
