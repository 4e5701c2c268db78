#include "ripper/ripper_driver.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>

#include "audio/engine_activity.h"
#include "audio/engine_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/reading_state.h"
#include "audio/wave_data_task.h"
#include "audio/wave_open.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/level_tables.h"
#include "document/note_list.h"
#include "document/rip_file.h"
#include "document/ripper_queue_claims.h"
#include "document/ripper_queue_file.h"
#include "document/ripper_queue_owner.h"
#include "document/sine_table.h"
#include "document/track_store.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_models.h"
#include "notes/note_passes.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/system_info.h"
#include "platform/tasks.h"
#include "platform/text_format.h"
#include "platform/text_paths.h"
#include "ripper/ripper_paths.h"

MutexHandle RipSaveLock;

namespace {

constexpr int32_t kQueuePollTicks = 100;          // the queue is read at most once a second
constexpr uint32_t kStaleHeartbeatSeconds = 11;   // the main application writes it every few seconds
constexpr int32_t kShutdownWaitTicks = 1000;      // how long shut-down waits for the rip task
constexpr uint32_t kShutdownStepMs = 100;
// An idle Ripper exits only after this many polls in a row found the queue
// locked or unreadable: the main application and other Rippers hold the lock
// for short moments, which a poll must not take for an empty queue.
constexpr int32_t kUnavailablePollLimit = 20;
// One queue access waits at most about 0.2 s for the lock; a busy queue is
// tried again at the next poll.
constexpr RipperQueueRetryRule kRipperRetryRule{4, 25, 25};
constexpr float kRipBuildValue = 200.0f;
constexpr float kSiblingBuildFactor = 0.65f;
constexpr uint16_t kMaxNotesByRow[] = {1, 8, 0, 12};
constexpr uint16_t kCappedMaxNotes = 2;

// What the polling thread alone reads and writes.
struct PollState {
  bool firstPollDone = false;
  bool lastPollSet = false;
  int32_t lastPollTime = 0;
  int32_t unavailablePolls = 0;
  RipperClaim claim;
  int32_t ripTrack = -1;  // the track the rip reads into, until the rip has ended
};

// What several threads share.
struct SharedState {
  bool initialised = false;  // written by the polling thread (and the program's start)
  std::atomic<bool> exiting{false};
  std::atomic<bool> ripping{false};
  std::atomic<bool> abandoned{false};
  std::atomic<int32_t> ripPercent{-1};  // the percentage the rip last showed, -1 none
  // The rip's end, handed from the rip task to the poll under RipSaveLock.
  bool saveRequested = false;
  bool saveFailed = false;
};

// The status and what the progress text is made of; under statusMutex.
struct StatusState {
  Text16 text[kRipperStatusLength] = {};
  uint8_t percent = 100;  // 100 before the first status
  Text16 ripName[kPathCapacity] = {};
  int32_t ripStartTime = 0;
};

PollState pollState;
SharedState shared;
std::mutex statusMutex;
StatusState status;
RipperEntrySettings currentSettings;

int32_t Now() { return ripperSeams().Clock(); }

// Ticks from earlier to now on the 31-bit clock: a value below the earlier
// one has wrapped, and gets its top bit back before the difference is taken.
int32_t TicksSince(int32_t earlier, int32_t now)
{
  const int64_t later = now < earlier ? int64_t{now} + 0x80000000LL : int64_t{now};
  return static_cast<int32_t>(later - earlier);
}

bool StopRequested() { return AnalysisStopFlag.load() != 0; }

void SetRipperStatus(const Text16* text, uint8_t percent)
{
  Text16 copy[kRipperStatusLength];
  {
    std::lock_guard guard(statusMutex);
    Text16Copy(status.text, kRipperStatusLength, text);
    status.percent = percent;
    Text16Copy(copy, kRipperStatusLength, status.text);
  }
  ripperSeams().StatusChanged(copy, percent);
}

// The status texts are printed by the Ripper's formatter, which keeps a
// trailing lone "%" as it stands.
void FormatStatus(Text16* text, const Text16* format, ...)
{
  va_list args;
  va_start(args, format);
  FormatWideString(text, kRipperStatusLength, format, args);
  va_end(args);
}

uint8_t GetRipperStatus(Text16* buffer)
{
  if (shared.exiting) {
    Text16Copy(buffer, kRipperStatusLength, u"Exiting ...");
    return kRipperExiting;
  }
  uint8_t percent;
  {
    std::lock_guard guard(statusMutex);
    Text16Copy(buffer, kRipperStatusLength, status.text);
    percent = status.percent;
  }
  return shared.ripping && StopRequested() ? kRipperFinishing : percent;
}

void SetIdleStatus() { SetRipperStatus(u"Waiting", 0); }

// ---- Start and end ----------------------------------------------------------------

void MakeSharedFolder()
{
  Text16 folder[kPathCapacity];
  SharedFolderPath(folder, nullptr);
  const size_t length = Text16Length(folder);
  if (length > 1 && folder[length - 1] == u'/') folder[length - 1] = 0;
  if (!FileExists(folder)) MakeWidePathFolder(folder);
}

bool InitialiseRipper()
{
  if (shared.initialised) return true;
  SetIdleSleepPrevention(true);
  setpriority(PRIO_PROCESS, 0, 1);
  SetRipperStatus(u"Initializing ...", 0);
  MakeSharedFolder();
  ReadCpuInfo();
  EnginePhysicalMemoryMB = PhysicalMemoryMB();
  BuildLevelTables();
  BuildSineTable();
  NoteSelection();
  LoadInstrumentModels(nullptr);
  ReadInstrumentList();
  CreateEngineLocks();
  if (RipSaveLock.mutex.load() == nullptr) CreateRecursiveMutex(&RipSaveLock);
  SetRipperQueueRetryRule(kRipperRetryRule);
  WVAnalysisTick = AnalysisProgressTick;
  SetIdleStatus();
  shared.initialised = true;
  return true;
}

void Abandon()
{
  shared.abandoned = true;
  AnalysisStopFlag = 1;
}

// Asks a running rip task to stop and waits for it, within a bound. When
// the task has not ended by then, the tables and locks it may still use are
// left as they are: the process is about to end.
void ShutDownRipper()
{
  shared.exiting = true;
  SetRipperStatus(u"Exiting ...", 0);
  if (WaveDataTaskActive) {
    Abandon();
    const int32_t start = Now();
    while (WaveDataTaskActive && TicksSince(start, Now()) < kShutdownWaitTicks) SleepMilliseconds(kShutdownStepMs);
    if (WaveDataTaskActive) return;
  }
  if (!shared.initialised) return;
  FreeSineTable();
  FreeInstrumentModels();
  for (MutexHandle* lock : EngineLocks()) DestroyMutex(lock);
  DestroyMutex(&RipSaveLock);
  SetIdleSleepPrevention(false);
  shared.initialised = false;
}

uint8_t Exit(Text16* buffer)
{
  Text16Copy(buffer, kRipperStatusLength, u"Exiting ...");
  ShutDownRipper();
  return kRipperExiting;
}

// ---- A rip's end ---------------------------------------------------------------

// The rip's track goes once its rip has ended: a Ripper that rips a long
// queue keeps no Rip in memory, and never runs out of track slots.
void RemoveRipTrack()
{
  if (pollState.ripTrack < 0) return;
  DocumentLockHold hold;
  const int32_t track = pollState.ripTrack;
  const int32_t count = trackStore().count;
  if (track < count) WVRemoveTrack(static_cast<uint32_t>(track), track == count - 1);
  pollState.ripTrack = -1;
}

// False when the queue shows that the claimed entry was withdrawn (then the
// rip is abandoned); true when it is still ours or the queue is busy.
bool ClaimStillHeld()
{
  RipperQueue queue;
  if (!ReadRipperQueue(queue) || FindClaimedEntry(queue, pollState.claim) >= 0) return true;
  pollState.claim.active = false;
  shared.abandoned = true;
  return false;
}

// Saves the rip's track (unless the rip failed or was abandoned, or the
// Ripper is exiting) and ends the entry: ripped only when the Rip file was
// written whole, else failed. An abandoned rip's entry is no longer this
// Ripper's, and one left by a Ripper that exits returns to pending.
void SaveRippedTrack(bool failed)
{
  if (!failed && !shared.exiting && !shared.abandoned && ClaimStillHeld()) {
    Text16 name[kPathCapacity];
    Str_LeafNameNoExtension(name, pollState.claim.ripPath);
    Text16 text[kRipperStatusLength];
    FormatStatus(text, u"Saving '%s.rip' ...", name);
    SetRipperStatus(text, 99);
    // Note building resets the document's Rip value; the mode's value is
    // what the Rip stores.
    documentState().fileValues.buildValue = currentSettings.buildValue;
    const bool saved = SaveRipperRipFile(pollState.claim.ripPath, pollState.ripTrack);
    FinishClaim(pollState.claim, saved);
  } else if (!shared.exiting && !shared.abandoned) {
    FinishClaim(pollState.claim, false);
  }
  RemoveRipTrack();
  shared.ripping = false;
  SetIdleStatus();
}

// Step 1 of a poll: carries out a save that the rip task requested.
void SaveRequestedRip()
{
  bool requested = false;
  bool failed = false;
  LockMutexTimed(&RipSaveLock, kWaitForever);
  std::swap(requested, shared.saveRequested);
  std::swap(failed, shared.saveFailed);
  UnlockMutex(&RipSaveLock);
  if (requested) SaveRippedTrack(failed);
}

// ---- The poll ---------------------------------------------------------------------

// The rate limit: true when a second has passed since the last poll that
// went on (the first call only starts the count).
bool QueueTurnDue()
{
  const int32_t now = Now();
  if (!pollState.lastPollSet) {
    pollState.lastPollSet = true;
    pollState.lastPollTime = now;
  }
  if (TicksSince(pollState.lastPollTime, now) < kQueuePollTicks) return false;
  pollState.lastPollTime = now;
  return true;
}

enum class Verdict { GoOn, Unavailable, Stop };

// The first poll that reads the queue: the main application must run and
// its heartbeat be less than 11 s old.
Verdict CheckMainApplication()
{
  RipperQueue queue;
  if (!ReadRipperQueue(queue)) return Verdict::Unavailable;
  pollState.firstPollDone = true;
  const bool fresh = RipperHeartbeatAge(queue.heartbeat, ripperSeams().UnixSeconds()) < kStaleHeartbeatSeconds;
  return fresh && ripperSeams().MainApplicationRunning() ? Verdict::GoOn : Verdict::Stop;
}

// While ripping: writes the rip's percentage, and ends the rip when the
// entry was withdrawn or finishes it early when the main application asks.
void WatchClaimedEntry()
{
  const int32_t percent = shared.ripPercent;
  if (percent >= 0 && SetClaimProgress(pollState.claim, percent) == ClaimUpdate::Withdrawn) Abandon();
  if (!pollState.claim.active) return;
  RipperQueue queue;
  if (!ReadRipperQueue(queue)) return;
  const int32_t index = FindClaimedEntry(queue, pollState.claim);
  if (index < 0) {
    pollState.claim.active = false;
    Abandon();
    return;
  }
  if (!StopRequested() && (queue.entries[static_cast<size_t>(index)].flags & kRipperFlagFinishEarly) != 0) {
    AnalysisStopFlag = 1;
    ReportRipProgress(99);
  }
}

void StartRip()
{
  const RipperClaim& claim = pollState.claim;
  const RipperEntrySettings settings = SettingsForRipperEntry(claim.flags, claim.start, claim.end);
  ApplyRipperEntrySettings(settings);
  {
    std::lock_guard guard(statusMutex);
    Str_LeafNameNoExtension(status.ripName, claim.audioPath);
    status.ripStartTime = Now();
  }
  shared.ripPercent = -1;
  shared.abandoned = false;
  shared.ripping = true;
  if (WVOpenWaveFileInNewTrack(claim.audioPath, settings.downmixToMono, RipWorkerThread)) {
    pollState.ripTrack = trackStore().current;
    return;
  }
  // An entry whose audio cannot be opened ends as failed, so that no
  // Ripper claims it again.
  shared.ripping = false;
  FinishClaim(pollState.claim, false);
  SetIdleStatus();
}

// Counts polls that found the queue locked or unreadable; true once there
// were too many in a row.
bool QueueUnavailableTooLong() { return ++pollState.unavailablePolls >= kUnavailablePollLimit; }

uint8_t PollRipperQueue(Text16* buffer)
{
  if (shared.exiting) return GetRipperStatus(buffer);
  SaveRequestedRip();
  if (!QueueTurnDue()) return GetRipperStatus(buffer);

  if (!pollState.firstPollDone) {
    const Verdict verdict = CheckMainApplication();
    if (verdict == Verdict::Stop) return Exit(buffer);
    if (verdict == Verdict::Unavailable) {
      return QueueUnavailableTooLong() ? Exit(buffer) : GetRipperStatus(buffer);
    }
    pollState.unavailablePolls = 0;
  }
  if (shared.ripping) {
    WatchClaimedEntry();
    return GetRipperStatus(buffer);
  }
  // A rip task that has handed over its end may still be finishing.
  if (IsEngineBusy()) return GetRipperStatus(buffer);
  if (FlushClaimCompletion(pollState.claim) == ClaimUpdate::Busy) {
    return QueueUnavailableTooLong() ? Exit(buffer) : GetRipperStatus(buffer);
  }
  switch (ClaimNextRipperEntry(pollState.claim)) {
    case ClaimOutcome::Claimed:
      pollState.unavailablePolls = 0;
      StartRip();
      return GetRipperStatus(buffer);
    case ClaimOutcome::NothingToClaim:
      return Exit(buffer);
    case ClaimOutcome::QueueUnavailable:
      break;
  }
  return QueueUnavailableTooLong() ? Exit(buffer) : GetRipperStatus(buffer);
}

void FinishRippingEarly()
{
  if (!shared.ripping) return;
  AnalysisStopFlag = 1;
  ReportRipProgress(99);
}

// ---- The rip task -------------------------------------------------------------------

// The rip after the open; false when it failed or was abandoned.
bool RunRipSteps()
{
  ReportRipProgress(-1);
  if (shared.abandoned) return false;
  return RunRipSequence(ripperSeams().steps, currentSettings.matchInstruments, ReportRipProgress);
}

void FormatRemainingTime(Text16* text, int32_t percent)
{
  int32_t start;
  {
    std::lock_guard guard(statusMutex);
    start = status.ripStartTime;
  }
  const double elapsed = std::max(0, TicksSince(start, Now())) / 100.0;
  const double remaining = (elapsed / (std::max(1, percent) / 100.0) - elapsed) * 1.1;
  FormatSeconds(text, false, true, remaining);
}

}  // namespace

// ---- Seams ----------------------------------------------------------------------

RipperSeams& ripperSeams()
{
  static RipperSeams seams;
  return seams;
}

bool IsMainApplicationRunning()
{
  Text16 path[kPathCapacity];
  ExecutableFolderPath(path, u"sonabelle");
  return CountProcessesOfExecutable(ToPosixPath(path)) > 0;
}

// ---- Settings -----------------------------------------------------------------------

RipperEntrySettings SettingsForRipperEntry(uint8_t flags, float start, float end)
{
  RipperEntrySettings settings;
  const bool sibling = (flags & kRipperFlagSiblingMode) != 0;
  settings.mode = sibling ? 2 : 1;
  settings.downmixToMono = (flags & kRipperFlagMono) != 0;
  settings.singleSection = (flags & kRipperFlagManyRippers) != 0;
  settings.smallModel = sibling;
  settings.maxNotes = kMaxNotesByRow[RipperMaxNotesRow(flags)];
  if ((flags & kRipperFlagCapMaxNotes) != 0) {
    settings.maxNotes = std::min(settings.maxNotes, kCappedMaxNotes);
    settings.matchInstruments = settings.maxNotes == 1;
  }
  settings.layerCounts[0] = sibling ? 1 : 3;
  settings.layerCounts[1] = sibling ? 1 : 6;
  settings.secondPass = !sibling;
  settings.trimNoteTails = sibling;
  settings.buildValue = sibling ? kRipBuildValue * kSiblingBuildFactor : kRipBuildValue;
  settings.start = start;
  settings.end = end;
  return settings;
}

void ApplyRipperEntrySettings(const RipperEntrySettings& settings)
{
  currentSettings = settings;
  // Each entry's own memory rule: the check only ever lowers the limit.
  SectionLimit = kMaxAnalysisSections;
  CheckAnalysisMemory(false, settings.smallModel);
  MaxNotesRipOption = settings.maxNotes;
  RipperSingleSection = settings.singleSection ? 1 : 0;
  EngineLayerCounts[0] = settings.layerCounts[0];
  EngineLayerCounts[1] = settings.layerCounts[1];
  SecondPassEnabled = settings.secondPass;
  NoteTailTrimming = settings.trimNoteTails ? 1 : 0;
  RipRangeStartSeconds = settings.start;
  RipRangeEndSeconds = settings.end;
  documentState().fileValues.buildValue = settings.buildValue;
}

const RipperEntrySettings& CurrentRipperSettings() { return currentSettings; }

// ---- Entry points -------------------------------------------------------------------

bool RipperInit(int32_t)
{
  InitBaseFolders();
  return InitialiseRipper();
}

void RipperShutdown() { ShutDownRipper(); }

uint8_t RipperPoll(Text16* status) { return PollRipperQueue(status); }

bool RipperIsRipping() { return shared.ripping; }

void RipperFinishEarly() { FinishRippingEarly(); }

int32_t RipperStatusLength() { return kRipperStatusLength; }

// ---- The rip ------------------------------------------------------------------------

bool RipperAbandoned() { return shared.abandoned; }

void ReportRipProgress(int32_t percent)
{
  if (percent < 0) percent = static_cast<int32_t>(audio::engineHooks().SectionProgress() * 95.0f + 0.5f);
  const int32_t shown = std::clamp(percent, 0, 99);
  Text16 name[kPathCapacity];
  {
    std::lock_guard guard(statusMutex);
    Text16Copy(name, kPathCapacity, status.ripName);
  }
  Text16 text[kRipperStatusLength];
  if (StopRequested()) {
    FormatStatus(text, u"Finishing '%s' ...", name);
  } else {
    FormatStatus(text, u"Ripping '%s' - %d%", name, shown);
    if (shown > 4) {
      Text16 remaining[kSecondsTextCapacity];
      FormatRemainingTime(remaining, shown);
      Text16 tail[kRipperStatusLength];
      FormatStatus(tail, u"  (%s remaining)", remaining);
      Text16Append(text, kRipperStatusLength, tail);
    }
  }
  SetRipperStatus(text, static_cast<uint8_t>(shown));
  shared.ripPercent = shown;
}

void RequestRipSave(bool failed)
{
  LockMutexTimed(&RipSaveLock, kWaitForever);
  shared.saveRequested = true;
  shared.saveFailed = failed;
  UnlockMutex(&RipSaveLock);
}

void RipWorkerThread(void*)
{
  WaitOnSemaphore(WaveDataSemaphore.get(), kWaitForever);
  const bool ripped = RunRipSteps();
  WaveLoadActive = 0;
  EngineState = kEngineIdle;
  RequestRipSave(!ripped);
  EndWaveDataTask();
}

bool AnalysisProgressTick(bool, int32_t)
{
  ReportRipProgress(-1);
  if (!shared.abandoned) audio::notesHooks().CheckpointLiveNoteBuild(false, false);
  return !StopRequested();
}

bool RipperQueueHasWork()
{
  RipperQueue queue;
  if (!ReadRipperQueue(queue)) return false;
  ReleaseDeadOwners(queue);
  return FindClaimableEntry(queue) >= 0;
}

void ResetRipperDriver()
{
  pollState = PollState{};
  shared.initialised = false;
  shared.exiting = false;
  shared.ripping = false;
  shared.abandoned = false;
  shared.ripPercent = -1;
  shared.saveRequested = false;
  shared.saveFailed = false;
  {
    std::lock_guard guard(statusMutex);
    status = StatusState{};
  }
  currentSettings = RipperEntrySettings{};
}
