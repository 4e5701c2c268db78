#pragma once
// One group of notes of a track. A track keeps its groups in a singly linked
// list (TrackRecord::noteGroups); a note names its innermost group in its
// group id. The list owns its records: destroying the head frees the whole
// list (without recursion).
//
// Rip files store per group, in list order: int32 id, int32 item count,
// the items as int32, int32 parent. Members are appended as notes are
// grouped, split or copied; the vector grows with them.

#include <cstdint>
#include <memory>
#include <vector>

// Marks an item that is a nested group (0x80000000 | id) rather than a note.
inline constexpr uint32_t kNestedGroupItem = 0x80000000u;

struct NoteGroupRecord {
  int32_t id = 0;                 // 1 or more, unique within the track
  std::vector<uint32_t> items;    // members in use: note indices or nested groups (count = size)
  int32_t parent = 0;             // id of the containing group, 0 for a top group
  std::unique_ptr<NoteGroupRecord> next;

  NoteGroupRecord() = default;
  NoteGroupRecord(const NoteGroupRecord&) = delete;
  NoteGroupRecord& operator=(const NoteGroupRecord&) = delete;
  ~NoteGroupRecord()
  {
    std::unique_ptr<NoteGroupRecord> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
  }
};
