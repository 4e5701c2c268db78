// SaveRipFile and the Ripper's save: choosing the tracks, the free-space
// estimate, the temporary file and its rename, and the bookkeeping after a
// successful save.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "document/audio_hooks.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/dropped_files.h"
#include "document/interaction_hooks.h"
#include "document/rip_file.h"
#include "document/rip_file_layout.h"
#include "document/rip_list.h"
#include "document/rip_paths.h"
#include "document/rip_track_section.h"
#include "document/theory_hooks.h"
#include "document/track_files.h"
#include "document/track_timing.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text_format.h"
#include "platform/text_paths.h"

namespace {

constexpr uint32_t kRipperBufferBytes = 1u << 20;
constexpr uint64_t kBytesPerTrack = 320;
constexpr uint64_t kBytesPerNote = 5256;
constexpr uint64_t kBytesPerBar = 24580;
constexpr uint64_t kBytesPerAudioFile = 112;
constexpr uint64_t kEstimateMargin = 16384;
constexpr uint8_t kTrackKeepsNoAudio = 0x04;
constexpr uint8_t kTrackKeysUnknown = 0x80;
constexpr int32_t kRipperEndKey = 0x10000;

struct SaveRequest {
  const Text16* path = nullptr;
  bool quiet = false;
  bool asBackup = false;
  bool snapshot = false;
  bool keepEntryPath = false;
  bool ripper = false;  // the Ripper's save: no busy test, RipList or bookkeeping
  int32_t track = -1;
  uint32_t bufferBytes = kFileBuffer32MiB;

  bool ShowsProgress() const { return !quiet && !snapshot && !ripper; }
  bool ShowsMessages() const { return !quiet && !snapshot; }
};

// The Rip of track t followed, unless snapshot, by its RipCut tracks in
// index order; with -1 the current track for a snapshot, else every track.
std::vector<int32_t> TracksToSave(int32_t track, bool snapshot)
{
  const TrackStore& store = trackStore();
  std::vector<int32_t> tracks;
  if (track < 0 && !snapshot) {
    for (int32_t t = 0; t < store.count; ++t) tracks.push_back(t);
    return tracks;
  }
  const int32_t rip = ResolveTrack(track);
  if (rip < 0) return tracks;
  tracks.push_back(rip);
  if (snapshot) return tracks;
  for (int32_t t = 0; t < store.count; ++t) {
    const TrackRecord& record = store.records[t];
    if (t != rip && (record.flags & kTrackInUse) != 0 && record.ripTrack == rip) tracks.push_back(t);
  }
  return tracks;
}

uint64_t FileSizeOf(const Text16* path)
{
  struct stat status {};
  if (stat(ToPosixPath(path).c_str(), &status) != 0 || status.st_size < 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

uint64_t EstimateSaveSize(const std::vector<int32_t>& tracks, bool withAudio)
{
  uint64_t estimate = kEstimateMargin;
  for (const int32_t t : tracks) {
    const TrackRecord& record = trackStore().records[t];
    estimate += kBytesPerTrack + kBytesPerNote * static_cast<uint64_t>(std::max(0, record.noteArrays[0].count)) +
                kBytesPerBar * static_cast<uint64_t>(std::max(0, record.barCount));
    if (withAudio && (record.flags & kTrackKeepsNoAudio) == 0) {
      Text16 audio[kPathCapacity];
      SharedFilePath(audio, WVTrackTempFileName(static_cast<uint32_t>(t), u"fw", 0).text);
      estimate += FileSizeOf(audio) + kBytesPerAudioFile;
    }
  }
  return estimate;
}

// Whether the volume of the path's folder has room for the estimate; shows
// the free-space message when it has not (an unknown free space is no room).
bool HasRoomToSave(const SaveRequest& request, uint64_t estimate)
{
  Text16 folder[kPathCapacity];
  Str_ParentFolder(request.path, folder);
  const std::optional<uint64_t> free = FreeDiskSpace(folder[0] != 0 ? folder : u"/");
  if (free && *free >= estimate) return true;
  if (request.ShowsMessages()) {
    const uint64_t mebibytes = std::max<uint64_t>(1, estimate >> 20);
    ShowMessageById(0, "ER_WVdiscsplowondrive2", static_cast<int32_t>(std::min<uint64_t>(mebibytes, INT32_MAX)));
  }
  return false;
}

RipDirectoryEntry DirectoryEntryOf(int32_t track, bool ripper)
{
  const TrackRecord& record = trackStore().records[track];
  RipDirectoryEntry entry;
  entry.length = static_cast<float>(FrameToSeconds(static_cast<uint32_t>(RipFrameCount(track)), track));
  Text16Copy(entry.name, kTrackNameCapacity, record.name);
  if (ripper) {
    entry.endKey = (record.flags & kTrackKeysUnknown) == 0 ? kRipperEndKey : 0;
    return entry;
  }
  document::theoryHooks().DetectStartAndEndKeys(track, entry.startKey, entry.endKey);
  int32_t index = -1;
  int32_t ripCut = -1;
  FindRipListItemOfTrack(track, &index, &ripCut);
  const RipListEntry* item = RipListEntryAt(index);
  if (index >= 0 && item != nullptr && ripCut >= 0 && ripCut < item->RipCutCount()) {
    entry.tagMask = static_cast<int32_t>(item->ripCuts[static_cast<size_t>(ripCut)].tagMask);
  }
  return entry;
}

void StoreDirectoryEntryInRipList(int32_t track, const RipDirectoryEntry& entry)
{
  int32_t index = -1;
  int32_t ripCut = -1;
  FindRipListItemOfTrack(track, &index, &ripCut);
  if (index < 0) return;
  SetRipListItemInfo(index, ripCut, entry.startKey, entry.endKey, entry.name, entry.tagMask, entry.length);
}

// Answers whether the note groups of any track had to be repaired.
bool WriteRip(FileStream* file, const SaveRequest& request, const std::vector<int32_t>& tracks)
{
  const int32_t count = static_cast<int32_t>(tracks.size());
  WriteRipFileHeader(file, request.asBackup, count);
  for (const int32_t t : tracks) {
    const RipDirectoryEntry entry = DirectoryEntryOf(t, request.ripper);
    WriteRipDirectoryEntry(file, entry);
    if (!request.ripper) StoreDirectoryEntryInRipList(t, entry);
  }
  bool groupsRepaired = false;
  for (int32_t i = 0; i < count; ++i) {
    const NoteProgress progress = [&](int32_t array, int32_t arrays, int32_t note, int32_t notes) {
      if (request.ShowsProgress()) {
        document::interactionHooks().ProgressUpdate(NoteProgressPercent(i, count, array, arrays, note, notes));
      }
    };
    groupsRepaired =
        WriteRipTrackSection(file, tracks[static_cast<size_t>(i)], request.asBackup, kNoteCodingFlagsWritten, progress) ||
        groupsRepaired;
  }
  DocumentState& state = documentState();
  document::audioHooks().CaptureDocumentState(state);
  document::interactionHooks().CaptureViewState(state.view);
  WriteRipTrailer(file, state, count);
  return groupsRepaired;
}

// Writes the file and puts it in place; false when any byte failed to
// reach the disk, in which case the previous file is left as it was. A
// snapshot is the undo store's staged file and is written where it is asked.
// groupsRepaired tells whether note groups had to be repaired to be written.
bool WriteAndCommit(const SaveRequest& request, const std::vector<int32_t>& tracks, uint64_t estimate,
                    bool& groupsRepaired)
{
  // The buffer need not be larger than the file can become.
  const uint32_t buffer = static_cast<uint32_t>(std::min<uint64_t>(request.bufferBytes, estimate));
  if (request.snapshot) {
    FileStream* file = OpenFileByMode(request.path, kFileModeWrite, request.ShowsMessages(), buffer);
    if (file == nullptr) return false;
    groupsRepaired = WriteRip(file, request, tracks);
    if (CloseFile(file) == nullptr) return true;
    DeleteFile(request.path);
    return false;
  }
  FileReplacement out(request.path, request.ShowsMessages(), buffer);
  if (out.Stream() == nullptr) return false;
  groupsRepaired = WriteRip(out.Stream(), request, tracks);
  return out.Commit() == nullptr;
}

void NoteSavedDocument(const SaveRequest& request)
{
  if (request.quiet || request.ripper) return;
  if (request.track < 0 && !request.snapshot) {
    DocumentState& state = documentState();
    Text16Copy(state.path, kPathCapacity, request.path);
    Str_LeafNameNoExtension(state.title, request.path, kDocumentTitleCapacity);
    AddRecentFile(request.path);
    WVSetTrackSaved(1, -1);
  } else if (request.track >= 0 && !request.snapshot && !request.keepEntryPath) {
    // A Rip saved to its own file (its RipList entry's) has nothing left
    // unsaved; an export to another file leaves its changes unsaved.
    WVSetTrackSaved(1, request.track);
  }
  if (!request.keepEntryPath && !request.snapshot) SetRipPathIfUnused(request.path, -1);
}

bool SaveRip(const SaveRequest& request)
{
  if (!request.ripper && document::audioHooks().IsEngineBusy()) return false;
  document::InteractionHooks& view = document::interactionHooks();
  if (request.ShowsProgress()) {
    view.BeginBusy();
    Text16 format[256];
    Text16 text[kPathCapacity + 256];
    LoadLocalizedString(nullptr, "MGS_WVsavingf", format, 256);
    fb_swprintf(text, kPathCapacity + 256, format, Str_LeafName(request.path));
    view.ProgressBegin(text);
    view.ProgressUpdate(0);
  }
  bool saved = false;
  bool groupsRepaired = false;
  {
    std::optional<DocumentLockHold> hold;
    if (!request.snapshot) hold.emplace();
    const std::vector<int32_t> tracks = TracksToSave(request.track, request.snapshot);
    const bool withAudio = !request.quiet && !request.snapshot;
    const uint64_t estimate = EstimateSaveSize(tracks, withAudio);
    saved = HasRoomToSave(request, estimate) && WriteAndCommit(request, tracks, estimate, groupsRepaired);
    if (saved) NoteSavedDocument(request);
  }
  if (request.ShowsProgress()) {
    view.EndBusy();
    view.ProgressEnd();
  }
  if (!saved && request.ShowsMessages() && !request.ripper) ShowMessageById(0, "ER_WVKWSSaveError");
  // Groups whose links were broken were saved without those links, once
  // for all the tracks of the save.
  if (saved && groupsRepaired && request.ShowsMessages() && !request.ripper) ShowMessageById(0, "MGS_WVNoteGroupsRepaired");
  return saved;
}

}  // namespace

bool SaveRipFile(const Text16* path, bool quiet, bool asBackup, bool snapshot, int32_t track, bool keepEntryPath)
{
  SaveRequest request;
  request.path = path;
  request.quiet = quiet;
  request.asBackup = asBackup;
  request.snapshot = snapshot;
  request.keepEntryPath = keepEntryPath;
  request.track = track;
  return SaveRip(request);
}

bool SaveRipperRipFile(const Text16* path, int32_t track)
{
  SaveRequest request;
  request.path = path;
  request.ripper = true;
  request.track = track;
  request.bufferBytes = kRipperBufferBytes;
  return SaveRip(request);
}
