#include "document/ripper_queue.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "document/audio_hooks.h"
#include "document/dropped_files.h"
#include "document/panes_hooks.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/rip_paths.h"
#include "document/shell_hooks.h"
#include "document/view_hooks.h"
#include "platform/alerts.h"
#include "platform/clocks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/key_state.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "platform/system_info.h"
#include "platform/text_compare.h"
#include "platform/text_format.h"

bool SequentialRipping = false;
float RipTimeRangeStart = -1.0f;
float RipTimeRangeEnd = -1.0f;

namespace {

constexpr int32_t kPollIntervalCentiseconds = 100;
constexpr int32_t kClockMask = 0x7FFFFFFF;  // ClockCentiseconds keeps 31 bits
constexpr int32_t kMessageUnits = 1024;

// The formats MakeWavCopy converts.
constexpr std::array<const char16_t*, 6> kConvertedTypes{u".aiff", u".aif", u".mp3", u".flac", u".ogg", u".oga"};

bool ripOptionsShowing = false;
RipperPollPacer pollPacer;

bool IsType(const Text16* type, const char16_t* known) { return CompareTextNoCase(type, known) == 0; }

bool IsConvertedType(const Text16* type)
{
  return std::any_of(kConvertedTypes.begin(), kConvertedTypes.end(),
                     [type](const char16_t* known) { return IsType(type, known); });
}

bool AskToProceed(const char* identifier)
{
  Text16 text[kMessageUnits];
  LoadMessageText(identifier, text, kMessageUnits);
  return ShowErrorBox(text) == 1;
}

// FNV-1a over the units of the path: the same source always gets the same
// copy name, different sources practically never share one.
uint64_t PathHash(const Text16* path)
{
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char16_t unit : Text16View(path)) {
    hash ^= static_cast<uint64_t>(unit);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The leaf name of path without its last extension.
std::u16string_view NameWithoutExtension(std::u16string_view leaf)
{
  const size_t dot = leaf.rfind(u'.');
  return dot == std::u16string_view::npos ? leaf : leaf.substr(0, dot);
}

std::u16string_view LeafOf(const Text16* path)
{
  const std::u16string_view view = Text16View(path);
  const size_t slash = view.rfind(u'/');
  return slash == std::u16string_view::npos ? view : view.substr(slash + 1);
}

// Pending or in progress: neither ripped nor failed.
bool IsUnfinished(const RipperEntry& entry) { return !IsSettledRipState(entry.state); }

int32_t CountUnfinished(const RipperQueue& queue)
{
  return static_cast<int32_t>(std::count_if(queue.entries.begin(), queue.entries.end(), IsUnfinished));
}

// The first queue entry with the Rip path, or end.
std::vector<RipperEntry>::iterator FindQueueItemOfRip(RipperQueue& queue, const Text16* ripPath)
{
  return std::find_if(queue.entries.begin(), queue.entries.end(),
                      [ripPath](const RipperEntry& entry) { return Text16Equal(entry.ripPath, ripPath); });
}

void RemovePendingFile(size_t index)
{
  PendingFiles.files.erase(PendingFiles.files.begin() + static_cast<std::ptrdiff_t>(index));
}

// The first pass of the queueing: compressed audio becomes WAVE copies
// (a file whose copy fails leaves the list). True when any audio is pending.
bool ConvertPendingAudio()
{
  bool audio = false;
  size_t index = 0;
  while (index < PendingFiles.files.size()) {
    PendingFile& file = PendingFiles.files[index];
    Text16 type[kFileTypeUnits];
    PendingFileType(file, type);
    if (IsType(type, u".wav")) {
      audio = true;
    } else if (IsConvertedType(type)) {
      Text16 wave[kPathCapacity];
      if (!MakeWavCopy(file.path, type, wave)) {
        RemovePendingFile(index);
        continue;
      }
      Text16Copy(file.path, kPathCapacity, wave);
      Text16Copy(file.type, kFileTypeUnits, u".wav");
      audio = true;
    }
    ++index;
  }
  return audio;
}

// False when an unfinished entry has the audio already: it is not queued
// twice. Otherwise the finished entries of the audio leave the queue.
bool TakeOutFinishedEntriesOf(RipperQueue& queue, const Text16* audioPath)
{
  auto sameAudio = [audioPath](const RipperEntry& entry) { return Text16Equal(entry.audioPath, audioPath); };
  if (std::any_of(queue.entries.begin(), queue.entries.end(),
                  [&](const RipperEntry& entry) { return sameAudio(entry) && IsUnfinished(entry); }))
    return false;
  std::erase_if(queue.entries, sameAudio);
  return true;
}

enum class AppendResult { Appended, Refused, NoMemory };

AppendResult AppendQueueEntry(RipperQueue& queue, const Text16* audioPath, const Text16* ripPath)
{
  if (!IsAcceptableRipPath(ripPath) || queue.entries.size() >= kRipperQueueMaxEntries) return AppendResult::Refused;
  try {
    RipperEntry& entry = queue.entries.emplace_back();
    Text16Copy(entry.audioPath, kPathCapacity, audioPath);
    Text16Copy(entry.ripPath, kPathCapacity, ripPath);
    entry.state = kRipStatePending;
    entry.owner = 0;
    entry.flags = MakeRipperFlags(RipperDownmixToMono, SequentialRipping, RipperMaxNotesChoice);
    entry.start = RipTimeRangeStart;
    entry.end = RipTimeRangeEnd;
  } catch (const std::bad_alloc&) {
    return AppendResult::NoMemory;
  }
  return AppendResult::Appended;
}

// The second pass of the queueing, under the RipList locks and with the
// queue locked: each pending WAVE file gets its entries; the keys of the
// RipList entries made are collected. queued counts the unfinished entries.
// False when memory ran out.
bool QueuePendingWaves(RipperQueue& queue, int32_t& queued, std::vector<uint32_t>& added)
{
  size_t index = 0;
  while (index < PendingFiles.files.size()) {
    const PendingFile& file = PendingFiles.files[index];
    Text16 type[kFileTypeUnits];
    PendingFileType(file, type);
    if (!IsType(type, u".wav")) {
      ++index;
      continue;
    }
    Text16 ripPath[kPathCapacity];
    MakeRipPathForAudio(file.path, ripPath);
    const AppendResult appended =
        TakeOutFinishedEntriesOf(queue, file.path) ? AppendQueueEntry(queue, file.path, ripPath) : AppendResult::Refused;
    if (appended == AppendResult::NoMemory) {
      ShowMessageById(0, "ER_RipperEntriesMemory");
      return false;
    }
    if (appended == AppendResult::Appended) {
      const int32_t entry = AddRipListEntry(ripPath, true, false, false);
      if (entry < 0) {
        queue.entries.pop_back();
        return true;
      }
      added.push_back(ripList().entries[static_cast<size_t>(entry)].key);
      ++queued;
    }
    RemovePendingFile(index);
  }
  return true;
}

// Takes the RipList entries with the keys out again: their queue entries
// were never written.
void RemoveQueuedEntries(const std::vector<uint32_t>& keys)
{
  for (uint32_t key : keys) {
    int32_t index = -1;
    int32_t ripCut = -1;
    if (FindRipByKey(key, &index, &ripCut) >= 0) RemoveRipListEntry(index, false, false);
  }
}

// Nothing of the drop is queued: the user is told and the pending list is
// emptied.
bool RefuseQueueing()
{
  ShowMessageById(0, "ER_RipperNotQueued");
  ClearPendingFiles();
  return false;
}

bool IsSettledEntry(const RipListEntry& entry) { return IsSettledRipState(entry.state); }

// The RipList entry failed to rip: the user is told, once, from the main
// thread.
void ReportRipFailure(const RipListEntry& entry)
{
  Text16 format[kMessageUnits];
  Text16 text[kMessageUnits];
  LoadMessageText("ER_RipperRipFailed", format, kMessageUnits);
  fb_swprintf(text, kMessageUnits, format, entry.name);
  document::shellHooks().ShowMessageLater(text);
}

// Copies the state of the queue item into RipList entry index and settles
// a ripped or failed one. True when the RipList changed.
bool FollowQueueItem(RipperQueue& queue, std::vector<RipperEntry>::iterator item, int32_t index)
{
  RipListEntry& entry = ripList().entries[static_cast<size_t>(index)];
  const uint8_t state = item->state;
  if (state != entry.state) {
    entry.state = state;
    document::viewHooks().MarkUserActivity(true);
  }
  if (!IsSettledRipState(state)) return false;
  queue.entries.erase(item);
  document::panesHooks().EndMixPlayerWait(index);
  if (state == kRipStateFailed) ReportRipFailure(entry);
  else if (FileExists(entry.path)) OpenEntryRipFile(index);
  return true;
}

}  // namespace

bool ShowRipOptionsOnce()
{
  if (ripOptionsShowing) return false;
  ripOptionsShowing = true;
  document::RipOptions options;
  options.mono = RipperDownmixToMono;
  options.maxNotesRow = RipperMaxNotesChoice;
  options.start = RipTimeRangeStart;
  options.end = RipTimeRangeEnd;
  const bool accepted = document::shellHooks().RunRipOptionsDialog(options);
  ripOptionsShowing = false;
  if (!accepted) return false;
  RipperDownmixToMono = options.mono;
  RipperMaxNotesChoice = static_cast<uint8_t>(std::clamp(options.maxNotesRow, 0, kRipperLastMaxNotesRow));
  RipTimeRangeStart = options.start;
  RipTimeRangeEnd = options.end;
  return true;
}

bool StartRippers(int32_t queued)
{
  int32_t wanted = LogicalProcessorCount;
  if (SequentialRipping) wanted /= 2;
  wanted = std::max(1, std::min(wanted, LogicalProcessorCount - 1));
  wanted = SequentialRipping ? std::min(wanted, queued) : 1;
  const document::ShellHooks& shell = document::shellHooks();
  for (int32_t running = shell.CountRunningRippers(); running < wanted; ++running) {
    if (!shell.LaunchRipper()) return false;
  }
  return true;
}

void StartRippersForQueue()
{
  RipperQueue queue;
  RipperQueueLock lock;
  if (!ReadRipperQueue(queue, &lock)) return;
  SequentialRipping = false;
  int32_t unfinished = 0;
  for (const RipperEntry& entry : queue.entries) {
    if (!IsUnfinished(entry)) continue;
    ++unfinished;
    if (entry.flags & kRipperFlagManyRippers) SequentialRipping = true;
  }
  WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp);
  if (unfinished != 0) StartRippers(unfinished);
}

bool QueueDroppedAudio()
{
  if (IsKeyDown(kKeyCommand)) SequentialRipping = true;
  DropMissingRippedEntries();
  RipperQueue queue;
  RipperQueueLock lock;
  if (!ReadRipperQueue(queue, &lock)) return RefuseQueueing();
  CleanRipWavesFolder(queue);
  lock.Release();
  if (PendingFiles.files.empty() || !ConvertPendingAudio()) return true;
  if (!ShowRipOptionsOnce()) {
    ClearPendingFiles();
    return false;
  }
  int32_t queued = 0;
  {
    // The RipList locks come before the queue's, as everywhere else; the
    // document lock too, since taking entries out again may need it.
    RipListDocumentHold ripListHold;
    if (!ReadRipperQueue(queue, &lock)) return RefuseQueueing();
    queued = CountUnfinished(queue);
    std::vector<uint32_t> added;
    const bool appended = QueuePendingWaves(queue, queued, added);
    if (!appended || !WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp)) {
      // RipList entries whose queue entries never reached the file would
      // vanish at the next poll.
      lock.Release();
      RemoveQueuedEntries(added);
      if (appended) return RefuseQueueing();
      ClearPendingFiles();  // the memory message was shown
      return false;
    }
    SaveRipList(nullptr);
  }
  StartRippers(queued);
  if (PendingFiles.files.size() <= 1) PendingFiles.multiFile = false;
  return true;
}

bool MakeWavCopy(const Text16* audioPath, const Text16* extension, Text16* wavePath)
{
  std::u16string name(NameWithoutExtension(LeafOf(audioPath)));
  name += u'.';
  const uint64_t hash = PathHash(audioPath);
  for (int shift = 60; shift >= 0; shift -= 4) name += u"0123456789abcdef"[(hash >> shift) & 0xF];
  name += u".wav";
  RipWavesFolderPath(wavePath, name.c_str());
  if (FileExists(wavePath) || !IsConvertedType(extension)) return false;
  return document::audioHooks().ConvertToWave(audioPath, extension, wavePath);
}

bool IsQueuedAudio(const RipperQueue& queue, const Text16* path, bool byName)
{
  const std::u16string_view oneOff = NameWithoutExtension(LeafOf(path));
  const std::u16string_view twoOff = NameWithoutExtension(oneOff);
  for (const RipperEntry& entry : queue.entries) {
    if (!IsUnfinished(entry)) continue;
    if (Text16Equal(entry.audioPath, path)) return true;
    if (!byName) continue;
    const std::u16string_view name = NameWithoutExtension(LeafOf(entry.audioPath));
    if (name == oneOff || name == twoOff) return true;
  }
  return false;
}

void CleanRipWavesFolder(const RipperQueue& queue)
{
  Text16 folder[kPathCapacity];
  RipWavesFolderPath(folder, nullptr);
  DIR* handle = nullptr;
  Text16 name[kPathCapacity];
  bool isFolder = false;
  while (ReadDirectoryEntry(folder, &handle, name, &isFolder)) {
    if (isFolder) continue;
    Text16 path[kPathCapacity];
    RipWavesFolderPath(path, name);
    if (!IsQueuedAudio(queue, path, true)) DeleteFile(path);
  }
}

bool RipperPollPacer::Accept(int32_t nowCentiseconds)
{
  if (!started_) {
    started_ = true;
    last_ = nowCentiseconds;
    return false;
  }
  if (((nowCentiseconds - last_) & kClockMask) < kPollIntervalCentiseconds) return false;
  last_ = nowCentiseconds;
  return true;
}

bool PollRipperProgress()
{
  if (!pollPacer.Accept(ClockCentiseconds())) return false;
  return SyncRipListWithQueue();
}

bool SyncRipListWithQueue()
{
  // Both RipList locks, state first: dropping an entry takes both. The
  // document lock is not needed (nothing loaded is touched), so the
  // heartbeat never waits for the main thread's document.
  RipListLocksHold ripListHold;
  RipList& list = ripList();
  if (std::all_of(list.entries.begin(), list.entries.end(), IsSettledEntry)) return false;
  RipperQueue queue;
  RipperQueueLock lock;
  if (!ReadRipperQueue(queue, &lock)) return false;
  bool changed = false;
  int32_t index = 0;
  while (index < list.Count()) {
    const RipListEntry& entry = list.entries[static_cast<size_t>(index)];
    if (IsSettledEntry(entry)) {
      ++index;
      continue;
    }
    const auto item = FindQueueItemOfRip(queue, entry.path);
    if (item == queue.entries.end()) {
      // Its queue item is gone: the entry goes too. It has no Rip yet, so
      // the document is not touched.
      changed = true;
      if (DropUnloadedRipListEntry(index)) continue;
    } else if (FollowQueueItem(queue, item, index)) {
      changed = true;
    }
    ++index;
  }
  WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp);
  if (changed) SaveRipList(nullptr);
  return true;
}

void RemoveQueueItemOfEntry(int32_t index)
{
  RipListLockHold ripListHold;
  RipList& list = ripList();
  if (index != -1 && (!list.IsValid(index) || IsRippedState(list.entries[static_cast<size_t>(index)].state))) return;
  RipperQueue queue;
  RipperQueueLock lock;
  if (!ReadRipperQueue(queue, &lock)) return;
  bool removed = false;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (index != -1 && i != index) continue;
    const auto item = FindQueueItemOfRip(queue, list.entries[static_cast<size_t>(i)].path);
    if (item == queue.entries.end()) continue;
    queue.entries.erase(item);
    removed = true;
  }
  if (removed) WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp);
}

void CancelRipping(int32_t index, bool ask)
{
  document::panesHooks().EndMixPlayerWait(index);
  uint32_t key = 0;
  {
    RipListLockHold ripListHold;
    const RipListEntry* entry = RipListEntryAt(index);
    if (!entry || IsRippedState(entry->state)) return;
    key = entry->key;
  }
  if (ask && !AskToProceed("MGS_RipperCancelOne")) return;
  // The poll may have moved the list while the question was up: the entry
  // is found again by its key.
  RipListDocumentHold ripListHold;
  int32_t found = -1;
  int32_t ripCut = -1;
  FindRipByKey(key, &found, &ripCut);
  if (found >= 0 && !IsRippedState(ripList().entries[static_cast<size_t>(found)].state))
    RemoveRipListEntry(found, false, true);
}

bool CancelAllRipping()
{
  const document::ShellHooks& shell = document::shellHooks();
  if (shell.CountRunningRippers() != 0 && !AskToProceed("MGS_RipperCancelAll")) return false;
  {
    RipListDocumentHold ripListHold;
    for (int32_t index = ripList().Count() - 1; index >= 0; --index) {
      if (!IsRippedState(ripList().entries[static_cast<size_t>(index)].state)) RemoveRipListEntry(index, false, true);
    }
  }
  shell.TerminateRippers();
  return true;
}

void FinishAllRipping()
{
  if (!AskToProceed("MGS_RipperFinishAll")) return;
  RipperQueue queue;
  RipperQueueLock lock;
  if (!ReadRipperQueue(queue, &lock)) return;
  for (RipperEntry& entry : queue.entries) entry.flags |= kRipperFlagFinishEarly;
  WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp);
}

bool IsRippingActive()
{
  {
    RipListLockHold ripListHold;
    const RipList& list = ripList();
    if (!std::all_of(list.entries.begin(), list.entries.end(), IsSettledEntry)) return true;
  }
  return document::shellHooks().CountRunningRippers() != 0;
}
