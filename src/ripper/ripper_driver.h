// The Ripper's driver: the engine side of the background ripping program.
//
// The program calls the entry points: RipperInit once, RipperPoll every
// 0.4 s from one polling thread, RipperFinishEarly from any thread when the
// user asks. A poll first saves a rip that has ended; then, at most once a
// second, it works with the queue "RipperFiles.dat": on the first such poll
// it ends the Ripper unless the main application runs and the queue's
// heartbeat is fresh; while a track is ripped it writes the rip's progress
// and watches the entry for a finish-early request or its withdrawal;
// otherwise it claims the next entry and starts ripping it, or ends the
// Ripper when nothing is left to claim.
//
// Threads. The polling thread owns the claim and alone writes the queue, so
// the rip never waits for the queue's lock: the rip task (one per track,
// in place of the wave-data task) records its percentage and its outcome in
// memory, and the next poll writes them; a final state that finds the queue
// busy is written at a later poll, before the Ripper claims anything or
// exits. The status text and percent are guarded by a mutex.
#pragma once

#include <cstdint>

#include "platform/clocks.h"
#include "platform/locks.h"
#include "platform/text16.h"
#include "ripper/rip_steps.h"

// ---- Entry points ---------------------------------------------------------------

inline constexpr int32_t kRipperStatusLength = 1024;
// Poll answers other than a percentage.
inline constexpr uint8_t kRipperExiting = 0xFF;    // the program ends the process
inline constexpr uint8_t kRipperFinishing = 0xFE;  // shown as 100 %

// Sets the base folders and initialises the Ripper (see InitialiseRipper).
// The argument is not used. True.
bool RipperInit(int32_t argument);
// ShutDownRipper.
void RipperShutdown();
// PollRipperQueue; status holds kRipperStatusLength units.
uint8_t RipperPoll(Text16* status);
// True while a claimed track is being ripped or its rip is being ended.
bool RipperIsRipping();
// FinishRippingEarly.
void RipperFinishEarly();
// kRipperStatusLength.
int32_t RipperStatusLength();

// ---- Seams ------------------------------------------------------------------------

// True when a process of our user runs the executable "sonabelle" in the
// Ripper's own folder.
bool IsMainApplicationRunning();

// What the driver takes from outside, injected by tests and by the program.
struct RipperSeams {
  int32_t (*Clock)() = ClockCentiseconds;  // ticks of 1/100 s, 31 bits
  int64_t (*UnixSeconds)() = UnixTimeNow;  // for the heartbeat's age
  bool (*MainApplicationRunning)() = IsMainApplicationRunning;
  // Every status the driver sets, as it sets it (on the thread that set it).
  void (*StatusChanged)(const Text16* text, uint8_t percent) = [](const Text16*, uint8_t) {};
  RipSteps steps;
};

// The driver's seams.
RipperSeams& ripperSeams();

// ---- The settings of a claimed entry ------------------------------------------------

struct RipperEntrySettings {
  int32_t mode = 1;               // 1 normal, 2 sibling mode (flag bit 3)
  bool downmixToMono = false;     // bit 0: one channel buffer for a stereo file
  bool singleSection = false;     // bit 2: the section plan uses one section
  bool smallModel = false;        // bit 3: the memory check counts 320 MB per section
  uint16_t maxNotes = 1;          // bits 4-6: row 0-3 gives 1, 8, 0, 12; bit 7 caps it at 2
  bool matchInstruments = true;   // unless bit 7 is set and maxNotes is not 1
  uint8_t layerCounts[2] = {3, 6};  // 1 and 1 in sibling mode
  bool secondPass = true;         // off in sibling mode
  bool trimNoteTails = false;     // on in sibling mode
  float buildValue = 200.0f;      // the Rip value the save stores; x 0.65 in sibling mode
  float start = -1.0f;            // the range to rip, seconds
  float end = -1.0f;
};

// The settings for an entry's flags and range.
RipperEntrySettings SettingsForRipperEntry(uint8_t flags, float start, float end);

// Applies settings to the engine and the reader: the memory check (without
// message), the maximum-notes value, the single-section switch, the layer
// counts, the second pass, the note-tail trimming, the range and the Rip
// value; they become CurrentRipperSettings(). The downmix goes to the wave
// open.
void ApplyRipperEntrySettings(const RipperEntrySettings& settings);
// The settings of the entry claimed last (the defaults before any claim).
const RipperEntrySettings& CurrentRipperSettings();

// ---- Operations the Ripper program and its rip steps use ------------------------

// Serialises the hand-over of a rip's end from the rip task to the poll.
extern MutexHandle RipSaveLock;

// True once the current rip has been given up without a save (its entry was
// withdrawn, or the Ripper is shutting down).
bool RipperAbandoned();

// Shows the rip's progress: percent p (below 0: derived from the section
// progress, x 95), the remaining time and the track's name; the percentage
// is written to the entry at the next poll.
void ReportRipProgress(int32_t percent);

// The rip task's last step: the next poll saves the Rip (or, with failed,
// ends the entry as failed) and returns to waiting.
void RequestRipSave(bool failed);

// The rip task's routine, started by the wave open in place of the
// wave-data task.
void RipWorkerThread(void* unused);

// The analysis tick of the rip: progress, then note building's live
// checkpoint; false (stop reading) once the stop flag is set.
bool AnalysisProgressTick(bool readHappened, int32_t passStartCentiseconds);

// True when the queue holds an entry that a Ripper could claim: pending, or
// in progress with an owner that is gone, with its audio file present.
bool RipperQueueHasWork();

// Puts the driver back to its state before RipperInit (tests, which run the
// driver many times in one process). Only while no rip task runs.
void ResetRipperDriver();
