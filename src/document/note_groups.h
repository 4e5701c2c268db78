#pragma once
// Note groups: notes of a track can be grouped, and groups nested, so that
// selecting, moving or copying one note acts on its whole group. Each track
// keeps its groups in a linked list (TrackRecord::noteGroups, records in
// note_group_record.h); a note names its innermost group in its group id.
// A group's top group is found by following parent ids up to 0.
//
// The group structure comes from files and edits, so every walk here is
// bounded: a parent chain or a nesting that runs in a circle is treated as
// broken rather than followed for ever, NoteGroupsAreConsistent lets a file
// reader refuse such a structure and RepairNoteGroups lets a writer store
// the sound part of one. An operation that looks groups up more than once
// indexes them by id first, so that no lookup walks the list: a track may
// hold thousands of nested groups, and the check runs on every open and
// save.
//
// The batch flag (one for the program) keeps groups that become empty while
// a multi-step edit runs; ending the batch deletes them.
//
// Concurrency: callers hold the DocumentLock. A track argument below 0 means
// the current track.

#include <cstdint>
#include <vector>

#include "document/note_group_record.h"

struct NoteList;
struct NoteRecord;
struct TrackRecord;

// One source group met while copying notes: its id, the id of its copy, the
// id of the copy of its parent (0 for a top group) and the number of copied
// members.
struct GroupMapEntry {
  int32_t sourceId = 0;
  int32_t newId = 0;
  int32_t newParent = 0;
  int32_t memberCount = 0;
};
using GroupMap = std::vector<GroupMapEntry>;

// --- Lookups -------------------------------------------------------------------

// The smallest id from 1 up that is neither a new id of the map nor the id
// of a group of the track; -1 for a track outside the store.
int32_t WVNewGroupId(const GroupMapEntry* map, uint32_t mapCount, int32_t track);

// The group with the id; null for 0 or when there is none.
NoteGroupRecord* FindGroup(TrackRecord& track, int32_t id);
const NoteGroupRecord* FindGroup(const TrackRecord& track, int32_t id);

// The outermost group above id (id itself for a top group). A parent that
// finds no group ends the walk there; a parent chain that runs in a circle
// answers 0.
int32_t TopGroupOf(const TrackRecord& track, int32_t id);

// The note indices of a group and of every group nested in it (each group
// visited once).
std::vector<uint32_t> GroupNotes(const TrackRecord& track, int32_t id);

// True when the groups of the track form sound trees: ids are 1 or more and
// unique, every parent and every nested item names an existing group, a
// group is nested exactly in the group its parent names, no parent chain
// runs in a circle, and every note item lies below noteCount.
bool NoteGroupsAreConsistent(const TrackRecord& track, int32_t noteCount);
// Makes the groups of the track sound for noteCount notes by taking away
// only what breaks the structure: groups whose id is below 1 or repeats an
// earlier one's, note items from noteCount on, nested items that name no
// group, a group that does not name this one as its parent, or a group
// named before; a parent that does not hold its group (which becomes a top
// group), and in each circle of parents the parent of the group where the
// walk meets it. True when anything changed.
bool RepairNoteGroups(TrackRecord& track, int32_t noteCount);

// --- Grouping -------------------------------------------------------------------

// Groups the list's notes under a new top group: its members are every
// ungrouped note of the list, then the distinct top groups of the grouped
// ones (as nested items). Nothing for fewer than two notes or when all of
// them share one group. True when a group was made.
bool WVGroupNotes(const NoteList& list);
// Deletes the distinct top groups of the list's grouped notes.
void WVUngroupNotes(const NoteList& list);

// Deletes a group: its member notes' group ids become 0 and its nested
// groups become top groups. False when there is no such group.
bool DeleteGroupById(TrackRecord& track, int32_t id);
// The same for a record, given the record before it (null for the head).
void DeleteGroupRecord(TrackRecord& track, NoteGroupRecord* group, NoteGroupRecord* previous);

// Appends one item (a note index, or a group id with bit 31 set) to a group.
bool AddToGroup(int32_t id, uint32_t item, int32_t track);
// Removes the nested item of the group from every group; outside a batch
// every group left empty is deleted, its own reference removed in turn.
void RemoveGroupReference(int32_t track, int32_t id);
// Outside a batch deletes every empty group (and the references to it).
void DeleteEmptyGroups(int32_t track);

// --- Renumbering --------------------------------------------------------------

// After delta notes were inserted at index at (delta > 0) members at or
// above it grow by delta; after -delta notes below at were removed (delta <
// 0) members at or above it shrink by -delta and members in [at + delta,
// at) leave their groups. Groups left empty then go (outside a batch).
void RenumberGroupNotes(int32_t track, uint32_t at, int32_t delta);
// Every member i becomes map[i]; a member at or above count, or mapped to
// kRemovedNote, leaves its group. Groups left empty then go (outside a
// batch). One pass renumbers notes that were reordered, without one index
// colliding with another.
void RemapGroupNotes(int32_t track, const uint32_t* map, uint32_t count);
// Exchanges the note indices a and b in every group.
void SwapNoteInGroups(int32_t track, int32_t a, int32_t b);

// --- Selection -----------------------------------------------------------------

// The notes that act with a note: every note of its top group, or the note
// alone (a group id that finds no group is reset to 0). Empty for a note
// that does not exist.
std::vector<uint32_t> NotesActingWith(TrackRecord& track, uint32_t note);

// Appends to the selection every note of the note's top group that is not
// selected yet and whose instrument is not flagged (the note alone when it
// has no group; a group id that finds no group is reset to 0). start and
// end (when given) widen to the earliest start and latest end.
void SelectGroupOf(uint32_t note, float* start, float* end, int32_t track);
// Removes every note of the note's top group from the selection.
void DeselectGroupOf(uint32_t note, int32_t track);
// True when both notes have a group and b's group is a's, or b lies inside
// a's top group.
bool NotesShareGroup(uint32_t a, uint32_t b, int32_t track);

// --- Batch ---------------------------------------------------------------------

// Set and clear the batch flag for a valid track; ending also deletes the
// track's empty groups.
void WVBeginGroupUpdate(int32_t track);
void WVEndGroupUpdate(int32_t track);
bool IsGroupUpdateActive();

// --- Copying groups -----------------------------------------------------------

// The group map of the list's notes (on the list's track), with new ids free
// in the destination track.
GroupMap MapGroupsOfList(const NoteList& list, int32_t destinationTrack);
// The group map of notes of the source track, new ids free in the
// destination track.
GroupMap MapGroupsOfNotes(const NoteRecord* notes, uint32_t count, int32_t sourceTrack, int32_t destinationTrack);
// Re-links a copied note of the track: its group id becomes the mapped one
// and the note joins that group, which is created (with the missing part of
// its parent chain) when the track lacks it. A note whose group is not in
// the map keeps its group id.
void PlaceNoteInGroupCopy(uint32_t note, const GroupMap& map, int32_t track);
