#include "document/note_groups.h"

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// The groups of a track by id, built once by an operation that looks groups
// up more than once, so that no lookup walks the list: with thousands of
// groups (a long nesting chain) a walk per lookup costs minutes. A repeated
// id finds the first group of the list that has it, as FindGroup does.
// Operations that add or unlink groups keep their index in step.
template <typename Group>
class IndexOfGroups {
 public:
  explicit IndexOfGroups(Group* head)
  {
    for (Group* group = head; group != nullptr; group = group->next.get()) Add(group);
  }

  // Null for 0 or an id that no group has.
  Group* Find(int32_t id) const
  {
    if (id == 0) return nullptr;
    const auto found = groups_.find(id);
    return found != groups_.end() ? found->second : nullptr;
  }
  // Every id is 1 or more and none repeats.
  bool IdsAreSound() const { return idsAreSound_; }
  // The groups listed, repeated ids included.
  int32_t Count() const { return count_; }

  void Add(Group* group)
  {
    ++count_;
    if (!groups_.emplace(group->id, group).second || group->id < 1) idsAreSound_ = false;
  }
  void Forget(const Group* group)
  {
    --count_;
    const auto found = groups_.find(group->id);
    if (found != groups_.end() && found->second == group) groups_.erase(found);
  }

 private:
  std::unordered_map<int32_t, Group*> groups_;
  int32_t count_ = 0;
  bool idsAreSound_ = true;
};

using GroupIndex = IndexOfGroups<NoteGroupRecord>;
using ConstGroupIndex = IndexOfGroups<const NoteGroupRecord>;

// The outermost group above id (id itself for a top group). A parent that
// finds no group ends the walk there; a walk longer than the list has run
// into a circle and answers 0, as does an id that finds no group.
template <typename Index>
int32_t TopOf(const Index& index, int32_t id)
{
  auto* group = index.Find(id);
  for (int32_t steps = 0; group != nullptr; ++steps) {
    auto* parent = index.Find(group->parent);
    if (parent == nullptr) return group->id;
    if (steps >= index.Count()) return 0;
    group = parent;
  }
  return 0;
}

// The top group of every group, found in one pass over the list: a walk up
// the parents stops at the first group whose top is known already, and a
// walk that comes back to a group of its own path has met a circle. Every
// group of the walk then takes the top that onCircle(group met again)
// answers: 0 to mark them, or the id of the group where it broke the circle.
template <typename Group, typename OnCircle>
std::unordered_map<int32_t, int32_t> TopsOfGroups(std::type_identity_t<Group>* head, const IndexOfGroups<Group>& index,
                                                  OnCircle onCircle)
{
  std::unordered_map<int32_t, std::optional<int32_t>> tops;  // no value yet: on the walk's path
  std::vector<int32_t> path;
  for (Group* start = head; start != nullptr; start = start->next.get()) {
    path.clear();
    int32_t top = 0;
    for (Group* group = start;;) {
      const auto known = tops.find(group->id);
      if (known != tops.end()) {
        top = known->second ? *known->second : onCircle(*group);
        break;
      }
      tops.emplace(group->id, std::nullopt);
      path.push_back(group->id);
      Group* parent = index.Find(group->parent);
      if (parent == nullptr) {
        top = group->id;
        break;
      }
      group = parent;
    }
    for (const int32_t id : path) tops[id] = top;
  }
  std::unordered_map<int32_t, int32_t> found;
  for (const auto& [id, top] : tops) found.emplace(id, top.value_or(0));
  return found;
}

// The tops of the groups, 0 for a group whose parents run in a circle.
template <typename Group>
std::unordered_map<int32_t, int32_t> TopsOfGroups(std::type_identity_t<Group>* head, const IndexOfGroups<Group>& index)
{
  return TopsOfGroups(head, index, [](const Group&) { return 0; });
}

// The note indices of a group and of every group nested in it (each group
// visited once).
template <typename Index>
std::vector<uint32_t> NotesOfGroup(const Index& index, int32_t id)
{
  std::vector<uint32_t> notes;
  std::unordered_set<int32_t> visited;
  std::vector<int32_t> pending{id};
  while (!pending.empty()) {
    const int32_t current = pending.back();
    pending.pop_back();
    const auto* group = index.Find(current);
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

// Appends groups at the end of a track's list, finding the end once.
class GroupAppender {
 public:
  explicit GroupAppender(TrackRecord& track) : tail_(&track.noteGroups)
  {
    while (*tail_) tail_ = &(*tail_)->next;
  }

  // An empty group with room for reserve items; null when memory runs out.
  NoteGroupRecord* operator()(int32_t id, int32_t parent, int32_t reserve)
  {
    try {
      auto group = std::make_unique<NoteGroupRecord>();
      group->id = id;
      group->parent = parent;
      group->items.reserve(static_cast<size_t>(std::max(reserve, 1)));
      *tail_ = std::move(group);
      NoteGroupRecord* appended = tail_->get();
      tail_ = &appended->next;
      return appended;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  std::unique_ptr<NoteGroupRecord>* tail_;
};

// Unlinks and frees, in one pass over the list, every group for which
// doomed(group) holds; answers whether any went.
template <typename Doomed>
bool UnlinkGroupsWhere(TrackRecord& track, Doomed doomed)
{
  bool unlinked = false;
  for (std::unique_ptr<NoteGroupRecord>* slot = &track.noteGroups; *slot;) {
    if (!doomed(**slot)) {
      slot = &(*slot)->next;
      continue;
    }
    std::unique_ptr<NoteGroupRecord> gone = std::move(*slot);
    *slot = std::move(gone->next);
    unlinked = true;
  }
  return unlinked;
}

void UnlinkGroups(TrackRecord& track, const std::unordered_set<const NoteGroupRecord*>& doomed)
{
  if (!doomed.empty()) UnlinkGroupsWhere(track, [&](const NoteGroupRecord& group) { return doomed.count(&group) != 0; });
}

// The group's member notes and nested groups lose their reference to it.
void ReleaseMembers(TrackRecord& track, const NoteGroupRecord& group, const GroupIndex& index)
{
  for (const uint32_t item : group.items) {
    if (IsNestedItem(item)) {
      NoteGroupRecord* child = index.Find(NestedGroupId(item));
      if (child != nullptr && child->parent == group.id) child->parent = 0;
    } else if (NoteRecord* note = NoteAt(track, item); note != nullptr && note->groupId == group.id) {
      note->groupId = 0;
    }
  }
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
  GroupIndex index(track.noteGroups.get());
  // The groups that hold a nested item of each group.
  std::unordered_map<int32_t, std::vector<NoteGroupRecord*>> holders;
  ForEachGroup(track, [&](NoteGroupRecord& group) {
    for (const uint32_t item : group.items) {
      if (IsNestedItem(item)) holders[NestedGroupId(item)].push_back(&group);
    }
  });
  std::unordered_set<const NoteGroupRecord*> emptied;
  while (!pending.empty()) {
    const int32_t id = pending.back();
    pending.pop_back();
    if (NoteGroupRecord* unreferenced = index.Find(id)) unreferenced->parent = 0;
    const auto found = holders.find(id);
    if (found == holders.end()) continue;
    for (NoteGroupRecord* holder : found->second) {
      if (!EraseItem(*holder, NestedItemOf(id)) || !holder->items.empty() || GroupUpdateActive) continue;
      if (emptied.insert(holder).second) {
        index.Forget(holder);
        pending.push_back(holder->id);
      }
    }
    holders.erase(found);
  }
  UnlinkGroups(track, emptied);
}

// Outside a batch deletes the groups in emptied (with their references).
void DeleteGroupsLeftEmpty(TrackRecord& track, const std::vector<const NoteGroupRecord*>& emptied)
{
  if (GroupUpdateActive || emptied.empty()) return;
  std::vector<int32_t> ids;
  for (const NoteGroupRecord* group : emptied) ids.push_back(group->id);
  UnlinkGroups(track, {emptied.begin(), emptied.end()});
  RemoveGroupReferences(track, std::move(ids));
}

// Calls change on every note item of every group; groups that it leaves
// empty then go (outside a batch).
template <typename Change>
void ChangeNoteItems(TrackRecord& track, Change change)
{
  std::vector<const NoteGroupRecord*> emptied;
  ForEachGroup(track, [&](NoteGroupRecord& group) {
    const bool hadItems = !group.items.empty();
    size_t kept = 0;
    for (uint32_t item : group.items) {
      if (IsNestedItem(item) || change(item)) group.items[kept++] = item;
    }
    group.items.resize(kept);
    if (hadItems && group.items.empty()) emptied.push_back(&group);
  });
  DeleteGroupsLeftEmpty(track, emptied);
}

// The distinct top groups of the list's grouped notes, in list order.
std::vector<int32_t> TopGroupsOfList(TrackRecord& track, const std::unordered_map<int32_t, int32_t>& tops,
                                     const NoteList& list)
{
  std::vector<int32_t> listTops;
  std::unordered_set<int32_t> seen;
  for (int32_t i = 0; i < list.count; ++i) {
    const NoteRecord* note = NoteAt(track, list.items[static_cast<size_t>(i)]);
    const auto top = note != nullptr ? tops.find(note->groupId) : tops.end();
    if (top != tops.end() && top->second != 0 && seen.insert(top->second).second) listTops.push_back(top->second);
  }
  return listTops;
}

const GroupMapEntry* FindMapEntry(const GroupMap& map, int32_t sourceId)
{
  const auto found =
      std::find_if(map.begin(), map.end(), [sourceId](const GroupMapEntry& e) { return e.sourceId == sourceId; });
  return found != map.end() ? &*found : nullptr;
}

// Hands out group ids free in a track, smallest first.
class FreeGroupIds {
 public:
  explicit FreeGroupIds(TrackRecord& track)
  {
    ForEachGroup(track, [this](const NoteGroupRecord& group) { used_.insert(group.id); });
  }
  int32_t Take()
  {
    while (used_.count(next_) != 0) ++next_;
    used_.insert(next_);
    return next_++;
  }

 private:
  std::unordered_set<int32_t> used_;
  int32_t next_ = 1;
};

// The group map of source notes given by their group ids: each group met,
// with its ancestors, gets a new id free in the destination.
GroupMap MapGroupIds(const std::vector<int32_t>& groupIds, const TrackRecord* source, int32_t destinationTrack)
{
  GroupMap map;
  TrackRecord* destination = TrackAt(destinationTrack);
  if (destination == nullptr) return map;
  FreeGroupIds freeIds(*destination);
  std::unordered_map<int32_t, size_t> positions;  // of each source id in the map
  // Adds a source group (or raises its count): its position, and whether it
  // was in the map already.
  const auto mapGroup = [&](int32_t sourceId) -> std::pair<size_t, bool> {
    const auto [found, added] = positions.emplace(sourceId, map.size());
    if (!added) {
      ++map[found->second].memberCount;
      return {found->second, true};
    }
    map.push_back({sourceId, freeIds.Take(), 0, 1});
    return {found->second, false};
  };
  std::optional<ConstGroupIndex> index;
  if (source != nullptr) index.emplace(source->noteGroups.get());
  for (const int32_t id : groupIds) {
    if (id == 0) continue;
    auto [child, known] = mapGroup(id);
    if (known || !index) continue;
    const NoteGroupRecord* group = index->Find(id);
    for (int32_t steps = 0; group != nullptr && group->parent != 0 && steps < index->Count(); ++steps) {
      const auto [parent, ancestorKnown] = mapGroup(group->parent);
      map[child].newParent = map[parent].newId;
      if (ancestorKnown) break;
      child = parent;
      group = index->Find(group->parent);
    }
  }
  return map;
}

// Creates mapped group entry in the track and the missing part of its
// parent chain, each new group nested in its parent.
NoteGroupRecord* CreateMappedGroup(TrackRecord& track, const GroupMapEntry& entry, const GroupMap& map)
{
  GroupIndex index(track.noteGroups.get());
  std::unordered_map<int32_t, const GroupMapEntry*> entries;  // by new id
  for (const GroupMapEntry& mapped : map) entries.emplace(mapped.newId, &mapped);
  GroupAppender append(track);
  NoteGroupRecord* created = append(entry.newId, entry.newParent, entry.memberCount);
  if (created != nullptr) index.Add(created);
  NoteGroupRecord* child = created;
  while (child != nullptr && child->parent != 0) {
    const int32_t childId = child->id;
    NoteGroupRecord* parent = index.Find(child->parent);
    if (parent != nullptr) {
      Append(parent->items, NestedItemOf(childId));
      break;
    }
    const auto parentEntry = entries.find(child->parent);
    parent = parentEntry != entries.end() ? append(parentEntry->second->newId, parentEntry->second->newParent,
                                                   parentEntry->second->memberCount)
                                          : nullptr;
    if (parent == nullptr) {
      child->parent = 0;
      break;
    }
    index.Add(parent);
    Append(parent->items, NestedItemOf(childId));
    child = parent;
  }
  return created;
}

// Leaves out the groups whose id is below 1 or repeats an earlier group's
// (no lookup finds them); true when any went.
bool DropGroupsWithUnsoundIds(TrackRecord& track)
{
  std::unordered_set<int32_t> ids;
  return UnlinkGroupsWhere(track, [&](const NoteGroupRecord& group) {
    return group.id < 1 || !ids.insert(group.id).second;
  });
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
  return TopOf(ConstGroupIndex(track.noteGroups.get()), id);
}

std::vector<uint32_t> GroupNotes(const TrackRecord& track, int32_t id)
{
  return NotesOfGroup(ConstGroupIndex(track.noteGroups.get()), id);
}

bool NoteGroupsAreConsistent(const TrackRecord& track, int32_t noteCount)
{
  const ConstGroupIndex index(track.noteGroups.get());
  if (!index.IdsAreSound()) return false;
  const uint32_t noteLimit = static_cast<uint32_t>(std::max(noteCount, 0));
  // Nested items naming each group, all of them in the group its parent names.
  std::unordered_map<int32_t, int32_t> references;
  for (const NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) {
    for (const uint32_t item : group->items) {
      if (!IsNestedItem(item)) {
        if (item >= noteLimit) return false;
        continue;
      }
      const NoteGroupRecord* child = index.Find(NestedGroupId(item));
      if (child == nullptr || child->parent != group->id) return false;
      ++references[child->id];
    }
  }
  for (const NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) {
    if (group->parent == 0) continue;
    const auto referenced = references.find(group->id);
    if (referenced == references.end() || referenced->second != 1) return false;
  }
  const auto tops = TopsOfGroups(track.noteGroups.get(), index);
  return std::none_of(tops.begin(), tops.end(), [](const auto& top) { return top.second == 0; });
}

bool RepairNoteGroups(TrackRecord& track, int32_t noteCount)
{
  bool repaired = DropGroupsWithUnsoundIds(track);
  const GroupIndex index(track.noteGroups.get());
  const uint32_t noteLimit = static_cast<uint32_t>(std::max(noteCount, 0));
  // Items that name no note or no group, and nested items in a group other
  // than the one the child names as its parent, or repeated, go.
  std::unordered_set<int32_t> referenced;
  ForEachGroup(track, [&](NoteGroupRecord& group) {
    const size_t before = group.items.size();
    std::erase_if(group.items, [&](uint32_t item) {
      if (!IsNestedItem(item)) return item >= noteLimit;
      const NoteGroupRecord* child = index.Find(NestedGroupId(item));
      return child == nullptr || child->parent != group.id || !referenced.insert(child->id).second;
    });
    repaired = repaired || group.items.size() != before;
  });
  // A group that its parent does not hold becomes a top group.
  ForEachGroup(track, [&](NoteGroupRecord& group) {
    if (group.parent == 0 || referenced.count(group.id) != 0) return;
    group.parent = 0;
    repaired = true;
  });
  // A circle of parents is broken where the walk meets it: that group
  // leaves its parent.
  TopsOfGroups(track.noteGroups.get(), index, [&](NoteGroupRecord& group) {
    EraseItem(*index.Find(group.parent), NestedItemOf(group.id));
    group.parent = 0;
    repaired = true;
    return group.id;
  });
  return repaired;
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

  const GroupIndex index(track->noteGroups.get());
  const auto tops = TopsOfGroups(track->noteGroups.get(), index);
  const std::vector<int32_t> listTops = TopGroupsOfList(*track, tops, list);
  const int32_t id = WVNewGroupId(nullptr, 0, trackIndex);
  NoteGroupRecord* group = GroupAppender(*track)(id, 0, list.count);
  if (group == nullptr) return false;
  std::unordered_set<uint32_t> added;
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t noteIndex = list.items[static_cast<size_t>(i)];
    NoteRecord* note = NoteAt(*track, noteIndex);
    if (note == nullptr || added.count(noteIndex) != 0) continue;
    const auto top = tops.find(note->groupId);
    if (top != tops.end() && top->second != 0) continue;  // already grouped
    note->groupId = id;
    Append(group->items, noteIndex);
    added.insert(noteIndex);
  }
  for (const int32_t top : listTops) {
    Append(group->items, NestedItemOf(top));
    index.Find(top)->parent = id;
  }
  return true;
}

void WVUngroupNotes(const NoteList& list)
{
  TrackRecord* track = NoteListTrackRecord(list);
  if (track == nullptr) return;
  const GroupIndex index(track->noteGroups.get());
  std::unordered_set<const NoteGroupRecord*> doomed;
  for (const int32_t top : TopGroupsOfList(*track, TopsOfGroups(track->noteGroups.get(), index), list)) {
    const NoteGroupRecord* group = index.Find(top);
    ReleaseMembers(*track, *group, index);
    doomed.insert(group);
  }
  UnlinkGroups(*track, doomed);
}

bool DeleteGroupById(TrackRecord& track, int32_t id)
{
  const GroupIndex index(track.noteGroups.get());
  const NoteGroupRecord* group = index.Find(id);
  if (group == nullptr) return false;
  if (NoteGroupRecord* parent = index.Find(group->parent)) EraseItem(*parent, NestedItemOf(id));
  ReleaseMembers(track, *group, index);
  UnlinkGroups(track, {group});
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
  std::vector<const NoteGroupRecord*> empty;
  ForEachGroup(*record, [&](const NoteGroupRecord& group) {
    if (group.items.empty()) empty.push_back(&group);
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
  const GroupIndex index(track.noteGroups.get());
  if (record->groupId != 0 && index.Find(record->groupId) == nullptr) record->groupId = 0;
  const int32_t top = record->groupId != 0 ? TopOf(index, record->groupId) : 0;
  if (top == 0) return {note};
  return NotesOfGroup(index, top);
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
  const ConstGroupIndex index(record->noteGroups.get());
  const int32_t top = TopOf(index, first->groupId);
  if (top == 0) return false;
  const std::vector<uint32_t> members = NotesOfGroup(index, top);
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
