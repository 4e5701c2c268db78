#include "document/note_groups.h"

#include <algorithm>
#include <new>
#include <set>

#include "document/note_list.h"
#include "document/track_store.h"

namespace {

bool GroupUpdateActive = false;

bool IsNestedItem(uint32_t item) { return (item & kNestedGroupItem) != 0; }
int32_t NestedGroupId(uint32_t item) { return static_cast<int32_t>(item & ~kNestedGroupItem); }
uint32_t NestedItemOf(int32_t id) { return static_cast<uint32_t>(id) | kNestedGroupItem; }

template <typename Visit>
void ForEachGroup(TrackRecord& track, Visit visit)
{
  for (NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) visit(*group);
}

int32_t GroupCount(const TrackRecord& track)
{
  int32_t count = 0;
  for (const NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) ++count;
  return count;
}

NoteArray& NotesOf(TrackRecord& track) { return track.noteArrays[0]; }

NoteRecord* NoteAt(TrackRecord& track, uint32_t note)
{
  NoteArray& notes = NotesOf(track);
  return note < static_cast<uint32_t>(notes.count) ? &notes.notes[note] : nullptr;
}

bool Append(std::vector<uint32_t>& items, uint32_t item)
{
  try {
    items.push_back(item);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Appends an empty group at the end of the track's list.
NoteGroupRecord* AppendGroup(TrackRecord& track, int32_t id, int32_t parent, int32_t reserve)
{
  try {
    auto group = std::make_unique<NoteGroupRecord>();
    group->id = id;
    group->parent = parent;
    group->items.reserve(static_cast<size_t>(std::max(reserve, 1)));
    std::unique_ptr<NoteGroupRecord>* slot = &track.noteGroups;
    while (*slot) slot = &(*slot)->next;
    *slot = std::move(group);
    return slot->get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Unlinks and frees the group; its member notes and nested groups lose
// their reference to it. References to it in other groups stay.
void EraseGroup(TrackRecord& track, int32_t id)
{
  std::unique_ptr<NoteGroupRecord>* slot = &track.noteGroups;
  while (*slot && (*slot)->id != id) slot = &(*slot)->next;
  if (!*slot) return;
  for (const uint32_t item : (*slot)->items) {
    if (IsNestedItem(item)) {
      NoteGroupRecord* child = FindGroup(track, NestedGroupId(item));
      if (child != nullptr && child->parent == id) child->parent = 0;
    } else if (NoteRecord* note = NoteAt(track, item); note != nullptr && note->groupId == id) {
      note->groupId = 0;
    }
  }
  std::unique_ptr<NoteGroupRecord> doomed = std::move(*slot);
  *slot = std::move(doomed->next);
}

// Removes every occurrence of the item from the group; true when one went.
bool EraseItem(NoteGroupRecord& group, uint32_t item)
{
  const auto removed = std::erase(group.items, item);
  return removed != 0;
}

// Removes the nested references to the groups in pending from every group;
// outside a batch every group left empty goes too, and its own references
// in turn.
void RemoveGroupReferences(TrackRecord& track, std::vector<int32_t> pending)
{
  while (!pending.empty()) {
    if (NoteGroupRecord* unreferenced = FindGroup(track, pending.back())) unreferenced->parent = 0;
    const uint32_t reference = NestedItemOf(pending.back());
    pending.pop_back();
    std::vector<int32_t> emptied;
    ForEachGroup(track, [&](NoteGroupRecord& group) {
      if (EraseItem(group, reference) && group.items.empty() && !GroupUpdateActive) emptied.push_back(group.id);
    });
    for (const int32_t id : emptied) EraseGroup(track, id);
    pending.insert(pending.end(), emptied.begin(), emptied.end());
  }
}

// Outside a batch deletes the groups in emptied (with their references).
void DeleteGroupsLeftEmpty(TrackRecord& track, const std::vector<int32_t>& emptied)
{
  if (GroupUpdateActive || emptied.empty()) return;
  for (const int32_t id : emptied) EraseGroup(track, id);
  RemoveGroupReferences(track, emptied);
}

// Calls change on every note item of every group; groups that it leaves
// empty then go (outside a batch).
template <typename Change>
void ChangeNoteItems(TrackRecord& track, Change change)
{
  std::vector<int32_t> emptied;
  ForEachGroup(track, [&](NoteGroupRecord& group) {
    const bool hadItems = !group.items.empty();
    size_t kept = 0;
    for (uint32_t item : group.items) {
      if (IsNestedItem(item) || change(item)) group.items[kept++] = item;
    }
    group.items.resize(kept);
    if (hadItems && group.items.empty()) emptied.push_back(group.id);
  });
  DeleteGroupsLeftEmpty(track, emptied);
}

// The distinct top groups of the list's grouped notes, in list order.
std::vector<int32_t> TopGroupsOfList(TrackRecord& track, const NoteList& list)
{
  std::vector<int32_t> tops;
  for (int32_t i = 0; i < list.count; ++i) {
    const NoteRecord* note = NoteAt(track, list.items[static_cast<size_t>(i)]);
    if (note == nullptr || note->groupId == 0) continue;
    const int32_t top = TopGroupOf(track, note->groupId);
    if (top != 0 && std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
  }
  return tops;
}

const GroupMapEntry* FindMapEntry(const GroupMap& map, int32_t sourceId)
{
  const auto found =
      std::find_if(map.begin(), map.end(), [sourceId](const GroupMapEntry& e) { return e.sourceId == sourceId; });
  return found != map.end() ? &*found : nullptr;
}

const GroupMapEntry* FindMapEntryByNewId(const GroupMap& map, int32_t newId)
{
  const auto found =
      std::find_if(map.begin(), map.end(), [newId](const GroupMapEntry& e) { return e.newId == newId; });
  return found != map.end() ? &*found : nullptr;
}

// Adds a source group to the map (with a new id free in the destination),
// or raises its count when present; answers its position.
size_t MapGroup(GroupMap& map, int32_t sourceId, int32_t destinationTrack)
{
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i].sourceId == sourceId) {
      ++map[i].memberCount;
      return i;
    }
  }
  const int32_t newId = WVNewGroupId(map.data(), static_cast<uint32_t>(map.size()), destinationTrack);
  map.push_back({sourceId, newId, 0, 1});
  return map.size() - 1;
}

// The group map of source notes given by their group ids.
GroupMap MapGroupIds(const std::vector<int32_t>& groupIds, const TrackRecord* source, int32_t destinationTrack)
{
  GroupMap map;
  if (TrackAt(destinationTrack) == nullptr) return map;
  const int32_t sourceGroups = source != nullptr ? GroupCount(*source) : 0;
  for (const int32_t id : groupIds) {
    if (id == 0) continue;
    const bool known = FindMapEntry(map, id) != nullptr;
    size_t child = MapGroup(map, id, destinationTrack);
    if (known || source == nullptr) continue;
    const NoteGroupRecord* group = FindGroup(*source, id);
    for (int32_t steps = 0; group != nullptr && group->parent != 0 && steps < sourceGroups; ++steps) {
      const bool ancestorKnown = FindMapEntry(map, group->parent) != nullptr;
      const size_t parent = MapGroup(map, group->parent, destinationTrack);
      map[child].newParent = map[parent].newId;
      if (ancestorKnown) break;
      child = parent;
      group = FindGroup(*source, group->parent);
    }
  }
  return map;
}

// Creates mapped group entry in the track and the missing part of its
// parent chain, each new group nested in its parent.
NoteGroupRecord* CreateMappedGroup(TrackRecord& track, const GroupMapEntry& entry, const GroupMap& map)
{
  NoteGroupRecord* created = AppendGroup(track, entry.newId, entry.newParent, entry.memberCount);
  NoteGroupRecord* child = created;
  while (child != nullptr && child->parent != 0) {
    const int32_t childId = child->id;
    NoteGroupRecord* parent = FindGroup(track, child->parent);
    if (parent != nullptr) {
      Append(parent->items, NestedItemOf(childId));
      break;
    }
    const GroupMapEntry* parentEntry = FindMapEntryByNewId(map, child->parent);
    if (parentEntry == nullptr) {
      child->parent = 0;
      break;
    }
    parent = AppendGroup(track, parentEntry->newId, parentEntry->newParent, parentEntry->memberCount);
    if (parent == nullptr) {
      child->parent = 0;
      break;
    }
    Append(parent->items, NestedItemOf(childId));
    child = parent;
  }
  return created;
}

}  // namespace

// --- Lookups -------------------------------------------------------------------

int32_t WVNewGroupId(const GroupMapEntry* map, uint32_t mapCount, int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return -1;
  std::set<int32_t> used;
  for (uint32_t i = 0; i < mapCount; ++i) used.insert(map[i].newId);
  ForEachGroup(*record, [&](const NoteGroupRecord& group) { used.insert(group.id); });
  int32_t id = 1;
  while (used.count(id) != 0) ++id;
  return id;
}

NoteGroupRecord* FindGroup(TrackRecord& track, int32_t id)
{
  return const_cast<NoteGroupRecord*>(FindGroup(static_cast<const TrackRecord&>(track), id));
}

const NoteGroupRecord* FindGroup(const TrackRecord& track, int32_t id)
{
  if (id == 0) return nullptr;
  for (const NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) {
    if (group->id == id) return group;
  }
  return nullptr;
}

int32_t TopGroupOf(const TrackRecord& track, int32_t id)
{
  const NoteGroupRecord* group = FindGroup(track, id);
  const int32_t limit = GroupCount(track);
  for (int32_t steps = 0; group != nullptr; ++steps) {
    const NoteGroupRecord* parent = FindGroup(track, group->parent);
    if (parent == nullptr) return group->id;
    if (steps >= limit) return 0;
    group = parent;
  }
  return 0;
}

std::vector<uint32_t> GroupNotes(const TrackRecord& track, int32_t id)
{
  std::vector<uint32_t> notes;
  std::set<int32_t> visited;
  std::vector<int32_t> pending{id};
  while (!pending.empty()) {
    const int32_t current = pending.back();
    pending.pop_back();
    const NoteGroupRecord* group = FindGroup(track, current);
    if (group == nullptr || !visited.insert(current).second) continue;
    for (const uint32_t item : group->items) {
      if (IsNestedItem(item)) {
        pending.push_back(NestedGroupId(item));
      } else {
        notes.push_back(item);
      }
    }
  }
  return notes;
}

bool NoteGroupsAreConsistent(const TrackRecord& track, int32_t noteCount)
{
  std::set<int32_t> ids;
  for (const NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) {
    if (group->id < 1 || !ids.insert(group->id).second) return false;
  }
  for (const NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) {
    if (group->parent != 0) {
      const NoteGroupRecord* parent = FindGroup(track, group->parent);
      const uint32_t reference = NestedItemOf(group->id);
      if (parent == nullptr || std::count(parent->items.begin(), parent->items.end(), reference) != 1) return false;
    }
    for (const uint32_t item : group->items) {
      if (IsNestedItem(item)) {
        const NoteGroupRecord* child = FindGroup(track, NestedGroupId(item));
        if (child == nullptr || child->parent != group->id) return false;
      } else if (item >= static_cast<uint32_t>(std::max(noteCount, 0))) {
        return false;
      }
    }
    if (TopGroupOf(track, group->id) == 0) return false;
  }
  return true;
}

// --- Grouping -------------------------------------------------------------------

bool WVGroupNotes(const NoteList& list)
{
  const int32_t trackIndex = NoteListTrack(list);
  TrackRecord* track = NoteListTrackRecord(list);
  if (track == nullptr || list.count < 2) return false;

  std::vector<NoteRecord*> notes;
  for (int32_t i = 0; i < list.count; ++i) {
    if (NoteRecord* note = NoteAt(*track, list.items[static_cast<size_t>(i)])) notes.push_back(note);
  }
  if (notes.size() < 2) return false;
  const int32_t firstGroup = notes.front()->groupId;
  if (firstGroup != 0 && std::all_of(notes.begin(), notes.end(),
                                     [firstGroup](const NoteRecord* n) { return n->groupId == firstGroup; })) {
    return false;
  }

  const std::vector<int32_t> tops = TopGroupsOfList(*track, list);
  const int32_t id = WVNewGroupId(nullptr, 0, trackIndex);
  NoteGroupRecord* group = AppendGroup(*track, id, 0, list.count);
  if (group == nullptr) return false;
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t index = list.items[static_cast<size_t>(i)];
    NoteRecord* note = NoteAt(*track, index);
    if (note == nullptr || TopGroupOf(*track, note->groupId) != 0) continue;
    if (std::find(group->items.begin(), group->items.end(), index) != group->items.end()) continue;
    note->groupId = id;
    Append(group->items, index);
  }
  for (const int32_t top : tops) {
    Append(group->items, NestedItemOf(top));
    FindGroup(*track, top)->parent = id;
  }
  return true;
}

void WVUngroupNotes(const NoteList& list)
{
  TrackRecord* track = NoteListTrackRecord(list);
  if (track == nullptr) return;
  for (const int32_t top : TopGroupsOfList(*track, list)) DeleteGroupById(*track, top);
}

bool DeleteGroupById(TrackRecord& track, int32_t id)
{
  const NoteGroupRecord* group = FindGroup(track, id);
  if (group == nullptr) return false;
  if (NoteGroupRecord* parent = FindGroup(track, group->parent)) EraseItem(*parent, NestedItemOf(id));
  EraseGroup(track, id);
  return true;
}

void DeleteGroupRecord(TrackRecord& track, NoteGroupRecord* group, NoteGroupRecord* previous)
{
  const NoteGroupRecord* expected = previous != nullptr ? previous->next.get() : track.noteGroups.get();
  if (group != nullptr && group == expected) DeleteGroupById(track, group->id);
}

bool AddToGroup(int32_t id, uint32_t item, int32_t track)
{
  TrackRecord* record = TrackAt(track);
  NoteGroupRecord* group = record != nullptr ? FindGroup(*record, id) : nullptr;
  return group != nullptr && Append(group->items, item);
}

void RemoveGroupReference(int32_t track, int32_t id)
{
  if (TrackRecord* record = TrackAt(track)) RemoveGroupReferences(*record, {id});
}

void DeleteEmptyGroups(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || GroupUpdateActive) return;
  std::vector<int32_t> empty;
  ForEachGroup(*record, [&](const NoteGroupRecord& group) {
    if (group.items.empty()) empty.push_back(group.id);
  });
  DeleteGroupsLeftEmpty(*record, empty);
}

// --- Renumbering --------------------------------------------------------------

void RenumberGroupNotes(int32_t track, uint32_t at, int32_t delta)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || delta == 0) return;
  const int64_t removedFrom = static_cast<int64_t>(at) + std::min(delta, 0);
  ChangeNoteItems(*record, [&](uint32_t& item) {
    if (item >= at) {
      item = static_cast<uint32_t>(static_cast<int64_t>(item) + delta);
      return true;
    }
    return delta > 0 || static_cast<int64_t>(item) < removedFrom;
  });
}

void RemapGroupNotes(int32_t track, const uint32_t* map, uint32_t count)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  ChangeNoteItems(*record, [&](uint32_t& item) {
    if (item >= count || map[item] == kRemovedNote) return false;
    item = map[item];
    return true;
  });
}

void SwapNoteInGroups(int32_t track, int32_t a, int32_t b)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  const uint32_t first = static_cast<uint32_t>(a);
  const uint32_t second = static_cast<uint32_t>(b);
  ChangeNoteItems(*record, [&](uint32_t& item) {
    if (item == first) {
      item = second;
    } else if (item == second) {
      item = first;
    }
    return true;
  });
}

// --- Selection -----------------------------------------------------------------

std::vector<uint32_t> NotesActingWith(TrackRecord& track, uint32_t note)
{
  NoteRecord* record = NoteAt(track, note);
  if (record == nullptr) return {};
  if (record->groupId != 0 && FindGroup(track, record->groupId) == nullptr) record->groupId = 0;
  const int32_t top = record->groupId != 0 ? TopGroupOf(track, record->groupId) : 0;
  if (top == 0) return {note};
  return GroupNotes(track, top);
}

void SelectGroupOf(uint32_t note, float* start, float* end, int32_t track)
{
  const int32_t trackIndex = ResolveTrack(track);
  TrackRecord* record = trackIndex >= 0 ? TrackAt(trackIndex) : nullptr;
  if (record == nullptr) return;
  NoteList& selection = NoteSelection();
  for (const uint32_t member : NotesActingWith(*record, note)) {
    const NoteRecord* memberNote = NoteAt(*record, member);
    if (memberNote == nullptr || NoteInstrumentFlagged(*memberNote, trackIndex)) continue;
    if (!NoteListContains(selection, member, -1, nullptr)) {
      NoteListAddNote(selection, trackIndex, member, false, nullptr);
    }
    if (start != nullptr && (*start < 0.0f || *start > memberNote->start)) *start = memberNote->start;
    if (end != nullptr && *end < memberNote->end) *end = memberNote->end;
  }
}

void DeselectGroupOf(uint32_t note, int32_t track)
{
  const int32_t trackIndex = ResolveTrack(track);
  TrackRecord* record = trackIndex >= 0 ? TrackAt(trackIndex) : nullptr;
  if (record == nullptr) return;
  for (const uint32_t member : NotesActingWith(*record, note)) RemoveNoteFromList(0, trackIndex, member);
}

bool NotesShareGroup(uint32_t a, uint32_t b, int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return false;
  const NoteRecord* first = NoteAt(*record, a);
  const NoteRecord* second = NoteAt(*record, b);
  if (first == nullptr || second == nullptr || first->groupId == 0 || second->groupId == 0) return false;
  if (first->groupId == second->groupId) return true;
  const int32_t top = TopGroupOf(*record, first->groupId);
  if (top == 0) return false;
  const std::vector<uint32_t> members = GroupNotes(*record, top);
  return std::find(members.begin(), members.end(), b) != members.end();
}

// --- Batch ---------------------------------------------------------------------

void WVBeginGroupUpdate(int32_t track)
{
  if (TrackAt(track) != nullptr) GroupUpdateActive = true;
}

void WVEndGroupUpdate(int32_t track)
{
  if (TrackAt(track) == nullptr) return;
  GroupUpdateActive = false;
  DeleteEmptyGroups(track);
}

bool IsGroupUpdateActive() { return GroupUpdateActive; }

// --- Copying groups -----------------------------------------------------------

GroupMap MapGroupsOfList(const NoteList& list, int32_t destinationTrack)
{
  TrackRecord* source = NoteListTrackRecord(list);
  std::vector<int32_t> groupIds;
  if (source != nullptr) {
    for (int32_t i = 0; i < list.count; ++i) {
      if (const NoteRecord* note = NoteAt(*source, list.items[static_cast<size_t>(i)])) {
        groupIds.push_back(note->groupId);
      }
    }
  }
  return MapGroupIds(groupIds, source, destinationTrack);
}

GroupMap MapGroupsOfNotes(const NoteRecord* notes, uint32_t count, int32_t sourceTrack, int32_t destinationTrack)
{
  std::vector<int32_t> groupIds;
  for (uint32_t i = 0; i < count; ++i) groupIds.push_back(notes[i].groupId);
  return MapGroupIds(groupIds, TrackAt(sourceTrack), destinationTrack);
}

void PlaceNoteInGroupCopy(uint32_t note, const GroupMap& map, int32_t track)
{
  TrackRecord* record = TrackAt(track);
  NoteRecord* copied = record != nullptr ? NoteAt(*record, note) : nullptr;
  if (copied == nullptr || copied->groupId == 0) return;
  const GroupMapEntry* entry = FindMapEntry(map, copied->groupId);
  if (entry == nullptr) return;
  copied->groupId = entry->newId;
  NoteGroupRecord* group = FindGroup(*record, entry->newId);
  if (group == nullptr) group = CreateMappedGroup(*record, *entry, map);
  if (group == nullptr) return;
  if (std::find(group->items.begin(), group->items.end(), note) == group->items.end()) Append(group->items, note);
}
