// OpenRipFile: reads the whole file into staged track sections and trailer
// values, and changes the track store only when everything was read; the
// backup offer; info mode for RipList entries.
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "document/audio_hooks.h"
#include "document/bar_lines.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/dropped_files.h"
#include "document/interaction_hooks.h"
#include "document/note_phases.h"
#include "document/notes_hooks.h"
#include "document/panes_hooks.h"
#include "document/rip_file.h"
#include "document/rip_file_layout.h"
#include "document/rip_list.h"
#include "document/rip_track_section.h"
#include "document/track_timing.h"
#include "document/undo_ring.h"
#include "document/view_hooks.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/messages.h"
#include "platform/tasks.h"
#include "platform/text_format.h"
#include "platform/text_paths.h"

namespace {

constexpr uint64_t kOpenSpaceMargin = 16384;
constexpr int32_t kMessageUnits = 1024;

struct OpenRequest {
  const Text16* path = nullptr;
  bool expectBackup = false;
  bool keepWorkingFiles = false;
  bool slotOnly = false;
  bool firstFreeSlots = false;
  int32_t infoEntry = -1;
  int32_t targetTrack = -1;
  bool keepIds = false;
};

// Why an open failed, for the one message it shows.
enum class OpenFailure { kNone, kSilent, kDamaged, kTooNew, kTooManyTracks, kNoSpace };

// Everything the file holds, read but not yet in the store.
struct StagedRip {
  RipFileHeader header;
  std::vector<int32_t> slots;  // the track each section goes into
  std::vector<std::unique_ptr<RipTrackSection>> sections;
  std::vector<uint8_t> owners;  // each section's owner byte
  DocumentFileValues trailer;
};

struct StreamCloser {
  void operator()(FileStream* stream) const { CloseFile(stream); }
};
using InputFile = std::unique_ptr<FileStream, StreamCloser>;

void BackupPathOf(const Text16* path, Text16* backup) { fb_swprintf(backup, kPathCapacity, u"%s.rip_backup", path); }

// A "%s.rip_backup" beside the file means that the last save may not have
// finished; on the main task the user may take it instead.
void OfferRipBackup(const Text16* path)
{
  if (!CurrentTaskIsMain()) return;
  Text16 backup[kPathCapacity];
  BackupPathOf(path, backup);
  if (!FileExists(backup)) return;
  Text16 question[kMessageUnits];
  LoadLocalizedString(nullptr, "MGS_WVKWSBackupFound", question, kMessageUnits);
  if (ShowErrorBox(question) == 1) RenameFile(backup, path);
}

void DeleteHonouredBackup(const Text16* path)
{
  if (!CurrentTaskIsMain()) return;
  Text16 backup[kPathCapacity];
  BackupPathOf(path, backup);
  if (FileExists(backup)) DeleteFile(backup);
}

void ShowOpenFailure(OpenFailure failure)
{
  switch (failure) {
  case OpenFailure::kNone:
  case OpenFailure::kSilent:
    return;
  case OpenFailure::kDamaged: ShowMessageById(0, "ER_WVKWSOpenError"); return;
  case OpenFailure::kTooManyTracks: ShowMessageById(0, "ER_SBTooManyTracksInKWS"); return;
  case OpenFailure::kNoSpace: ShowMessageById(0, "ER_WVdiscsptoolow"); return;
  case OpenFailure::kTooNew: {
    Text16 text[kMessageUnits];
    LoadLocalizedString(nullptr, "ER_WVKWSTooNew", text, kMessageUnits);
    ShowErrorBox(text);
    return;
  }
  }
}

OpenFailure FailureOfHeader(RipHeaderStatus status)
{
  switch (status) {
  case RipHeaderStatus::kGood: return OpenFailure::kNone;
  case RipHeaderStatus::kTooNew: return OpenFailure::kTooNew;
  case RipHeaderStatus::kDamaged: break;
  }
  return OpenFailure::kDamaged;
}

// The track each of the file's tracks will take, following the store as
// WVAddTrack will change it; false when the store cannot take them.
bool PlanSlots(const OpenRequest& request, int32_t target, int32_t trackCount, std::vector<int32_t>& slots)
{
  const TrackStore& store = trackStore();
  int32_t count = store.count;
  std::vector<int32_t> freeSlots;
  if (request.firstFreeSlots) {
    for (int32_t t = 0; t < store.count; ++t) {
      if ((store.records[t].flags & kTrackInUse) == 0) freeSlots.push_back(t);
    }
  }
  for (int32_t i = 0; i < trackCount; ++i) {
    const bool addsTrack = request.firstFreeSlots || target < 0 || request.slotOnly;
    if (addsTrack && count >= kMaxTracks) return false;
    int32_t slot = count;
    if (request.firstFreeSlots) {
      if (static_cast<size_t>(i) < freeSlots.size()) slot = freeSlots[static_cast<size_t>(i)];
    } else if (target >= 0) {
      slot = target;
    }
    if (slot == count) ++count;
    slots.push_back(slot);
  }
  return true;
}

OpenFailure ReadWholeRip(RipInput& in, const OpenRequest& request, int32_t target, StagedRip& rip)
{
  const RipHeaderStatus status = ReadRipFileHeader(in, rip.header);
  if (status != RipHeaderStatus::kGood) return FailureOfHeader(status);
  if (request.expectBackup && !rip.header.backup) return OpenFailure::kDamaged;
  const int32_t trackCount = rip.header.trackCount;
  if (target >= 0 && trackCount != 1) return OpenFailure::kTooManyTracks;
  if (!PlanSlots(request, target, trackCount, rip.slots)) return OpenFailure::kDamaged;
  std::vector<RipDirectoryEntry> ignored;
  if (!ReadRipDirectory(in, rip.header, ignored)) return OpenFailure::kDamaged;
  const bool showsProgress = !request.slotOnly && !document::panesHooks().IsTimelineActive();
  for (int32_t i = 0; i < trackCount; ++i) {
    RipSectionReading reading;
    reading.version = rip.header.version;
    reading.flags = rip.header.flags;
    reading.slotOnlyNotes = rip.header.backup;
    reading.keepIds = request.keepIds;
    reading.takeEmbeddedAudio = !rip.header.backup && !request.slotOnly;
    reading.fileTrack = i;
    if (showsProgress) {
      reading.progress = [i, trackCount](int32_t array, int32_t arrays, int32_t note, int32_t notes) {
        document::interactionHooks().ProgressUpdate(NoteProgressPercent(i, trackCount, array, arrays, note, notes));
      };
    }
    auto section = std::make_unique<RipTrackSection>();
    if (!ReadRipTrackSection(in, *section, reading)) return OpenFailure::kDamaged;
    rip.owners.push_back(section->owner);
    rip.sections.push_back(std::move(section));
  }
  if (!ReadRipTrailer(in, rip.trailer, trackCount, rip.header.version)) return OpenFailure::kDamaged;
  return OpenFailure::kNone;
}

// Removes the tracks a failed commit added, newest first.
void RemoveAddedTracks(const std::vector<int32_t>& added, const std::vector<bool>& appended)
{
  for (size_t i = added.size(); i-- > 0;) WVRemoveTrack(static_cast<uint32_t>(added[i]), appended[i] ? 1 : 0);
}

// Moves the staged Rip into the store; false (the store as it was) when a
// track cannot be made.
bool CommitRip(StagedRip& rip, const OpenRequest& request, int32_t target)
{
  TrackStore& store = trackStore();
  if (!request.firstFreeSlots && ResolveTrack(-1) >= 0) SetAnalysisFrameTiming(-1);
  const uint8_t keepFiles = request.keepWorkingFiles ? 1 : 0;
  std::vector<int32_t> added;
  std::vector<bool> appended;
  for (size_t i = 0; i < rip.sections.size(); ++i) {
    const int32_t slot = rip.slots[i];
    const uint8_t arrays = rip.sections[i]->noteArrayCount;
    const bool appending = slot == store.count;
    int32_t made = slot;
    if (request.firstFreeSlots) {
      made = WVAddTrack(static_cast<uint32_t>(slot), arrays, 0, keepFiles, 0, 0);
      if (made == slot) SetAnalysisFrameTiming(slot);
    } else if (target < 0) {
      made = WVAddTrack(static_cast<uint32_t>(slot), arrays, 0, keepFiles, 1, 0);
    } else if (request.slotOnly) {
      store.current = target;
      made = WVAddTrack(static_cast<uint32_t>(target), arrays, 0, keepFiles, 0, 1);
    }
    if (made != slot) {
      RemoveAddedTracks(added, appended);
      return false;
    }
    if (target < 0) {
      added.push_back(slot);
      appended.push_back(appending);
    }
    InstallRipTrackSection(std::move(*rip.sections[i]), slot);
  }
  documentState().fileValues = rip.trailer;
  document::audioHooks().RestoreDocumentState(documentState());
  return true;
}

// The Rip track that an old file's owner byte names: the slot of the
// file's track at that place, or none.
int32_t RipTrackOfOwner(const StagedRip& rip, uint8_t owner)
{
  return owner < rip.slots.size() ? rip.slots[owner] : kNoRipTrack;
}

// Files from version 58 on: bar lines to the last note, trimmed notes (58
// to 60), rebuilt stale phases and the first track read as the Rip of all.
void FinishTracksRead(const StagedRip& rip)
{
  const int32_t version = rip.header.version;
  const int32_t first = rip.slots.empty() ? -1 : rip.slots.front();
  const bool playing = document::audioHooks().IsWavePlaying();
  for (const int32_t slot : rip.slots) {
    ExtendTrackBarLines(slot);
    if (version < rip_version::kUntrimmedNotes) document::notesHooks().TrimMaskedNoteParts(slot);
    if (!playing) RebuildStalePhases(slot);
    trackStore().records[slot].ripTrack = first;
  }
}

// The work after a load: the tracks read (in older files each track's
// owner byte names its Rip track), the recent files and the document's path
// and title.
void FinishLoad(const StagedRip& rip, const OpenRequest& request, int32_t target)
{
  if (rip.header.version >= rip_version::kLoadPass) {
    FinishTracksRead(rip);
  } else {
    for (size_t i = 0; i < rip.slots.size(); ++i) {
      trackStore().records[rip.slots[i]].ripTrack = RipTrackOfOwner(rip, rip.owners[i]);
    }
  }
  if (!rip.header.backup) AddRecentFile(request.path);
  document::audioHooks().ResetRecordedLength();
  document::viewHooks().UpdateTimeScrollBar();
  DocumentState& state = documentState();
  if (target < 0 && !rip.header.backup) Text16Copy(state.path, kPathCapacity, request.path);
  if (!request.keepWorkingFiles) {
    Str_LeafNameNoExtension(state.title, request.path, kDocumentTitleCapacity);
    document::interactionHooks().UpdateWindowTitle();
  }
}

// Opens the file and checks that the shared folder's volume can take it.
OpenFailure OpenInput(const Text16* path, bool checkSpace, InputFile& file, int64_t& size)
{
  // The buffer need not be larger than the file.
  struct stat status {};
  const bool known = stat(ToPosixPath(path).c_str(), &status) == 0 && status.st_size >= 0;
  const uint32_t buffer = known && static_cast<uint64_t>(status.st_size) < kFileBuffer32MiB
                              ? static_cast<uint32_t>(status.st_size) + 1
                              : kFileBuffer32MiB;
  file.reset(OpenFileByMode(path, kFileModeRead, checkSpace, buffer));
  if (!file) return OpenFailure::kSilent;
  size = FileSize(file.get());
  if (size < 0) return OpenFailure::kDamaged;
  if (!checkSpace) return OpenFailure::kNone;
  const std::optional<uint64_t> free = FreeDiskSpace(nullptr);
  if (!free || *free < static_cast<uint64_t>(size) + kOpenSpaceMargin) return OpenFailure::kNoSpace;
  return OpenFailure::kNone;
}

constexpr int32_t kNoTarget = -1;
constexpr int32_t kMissingTarget = -2;

// The target track of the request: the given one, or for a snapshot restore
// the current track; kMissingTarget when that names no track.
int32_t ResolveTarget(const OpenRequest& request)
{
  const bool restoresCurrent = request.slotOnly && !request.firstFreeSlots && request.targetTrack < 0;
  const int32_t target = restoresCurrent ? trackStore().current : request.targetTrack;
  if (target < 0) return restoresCurrent ? kMissingTarget : kNoTarget;
  return ResolveTrack(target) == target ? target : kMissingTarget;
}

int32_t OpenForLoad(const OpenRequest& request)
{
  if (document::audioHooks().IsEngineBusy()) return -1;
  const bool timelineActive = document::panesHooks().IsTimelineActive();
  std::optional<DocumentLockHold> hold;
  if (!request.slotOnly && !(request.firstFreeSlots && timelineActive)) hold.emplace();
  if (!request.slotOnly) OfferRipBackup(request.path);
  const bool showsProgress = !request.slotOnly && !timelineActive;
  if (showsProgress) {
    Text16 format[256];
    Text16 text[kPathCapacity + 256];
    LoadLocalizedString(nullptr, "MGS_WVopeningf", format, 256);
    fb_swprintf(text, kPathCapacity + 256, format, Str_LeafName(request.path));
    document::interactionHooks().ProgressBegin(text);
  }
  StagedRip rip;
  const int32_t target = ResolveTarget(request);
  OpenFailure failure = target == kMissingTarget ? OpenFailure::kDamaged : OpenFailure::kNone;
  InputFile file;
  int64_t size = 0;
  if (failure == OpenFailure::kNone) failure = OpenInput(request.path, true, file, size);
  if (failure == OpenFailure::kNone) {
    RipInput in(file.get(), size);
    failure = ReadWholeRip(in, request, target, rip);
  }
  file.reset();
  if (failure == OpenFailure::kNone && !CommitRip(rip, request, target)) failure = OpenFailure::kDamaged;
  if (failure == OpenFailure::kNone && !request.slotOnly) {
    FinishLoad(rip, request, target);
    ClearScaleChangeFlag();
  }
  hold.reset();
  if (failure == OpenFailure::kNone && !request.slotOnly) DeleteHonouredBackup(request.path);
  if (showsProgress) document::interactionHooks().ProgressEnd();
  ShowOpenFailure(failure);
  if (failure != OpenFailure::kNone) return -1;
  return rip.slots.empty() ? -1 : rip.slots.front();
}

// Info mode: the directory into the RipList entry (entry k into RipCut k,
// 0 the Rip itself); nothing is asked, shown or deleted.
int32_t OpenForInfo(const OpenRequest& request)
{
  InputFile file;
  int64_t size = 0;
  if (OpenInput(request.path, false, file, size) != OpenFailure::kNone) return -1;
  RipInput in(file.get(), size);
  RipFileHeader header;
  if (ReadRipFileHeader(in, header) != RipHeaderStatus::kGood || (request.expectBackup && !header.backup)) return -1;
  std::vector<RipDirectoryEntry> directory;
  if (!ReadRipDirectory(in, header, directory)) return -1;
  file.reset();
  for (size_t k = 0; k < directory.size(); ++k) {
    const RipDirectoryEntry& entry = directory[k];
    SetRipListItemInfo(request.infoEntry, static_cast<int32_t>(k) - 1, entry.startKey, entry.endKey, entry.name,
                       entry.tagMask, entry.length);
  }
  return 0;
}

}  // namespace

int32_t OpenRipFile(const Text16* path, bool expectBackup, bool keepWorkingFiles, bool slotOnly, bool firstFreeSlots,
                    int32_t infoEntry, int32_t targetTrack, bool keepIds)
{
  OpenRequest request;
  request.path = path;
  request.expectBackup = expectBackup;
  request.keepWorkingFiles = keepWorkingFiles;
  request.slotOnly = slotOnly;
  request.firstFreeSlots = firstFreeSlots;
  request.infoEntry = infoEntry;
  request.targetTrack = targetTrack;
  request.keepIds = keepIds;
  return infoEntry >= 0 ? OpenForInfo(request) : OpenForLoad(request);
}
