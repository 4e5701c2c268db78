/*
 * Binds the steps of a rip to the real analysis functions and runs them in a fixed order. A
 * program takes the table from AnalysisRipSteps() or fills its own, and passes it to
 * RunRipSequence, which stops as soon as reading or the note passes answer false.
 */
#include "ripper/rip_steps.h"

#include "audio/channel_reading.h"
#include "document/document_lock_hold.h"
#include "document/engine_startup.h"
#include "document/track_store.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "notes/bar_finding.h"
#include "notes/install_notes_hooks.h"
#include "notes/instrument_matching.h"
#include "notes/note_building.h"
#include "notes/note_passes.h"
#include "notes/theory_hooks.h"
#include "notes/track_instruments.h"
#include "platform/folders.h"
#include "platform/system_info.h"

namespace {

void FinishNoteBuilding()
{
  CheckpointLiveNoteBuild(true, true);
  FreePartialFrames();
}

void MatchInstruments(bool match)
{
  // Cleared even when no matching follows, so that candidates from an earlier match do not linger.
  ClearTrackInstrumentCandidates();
  if (match) MatchTrackInstruments(true, true);
}

void FindBars()
{
  {
    // The lock is held only for this write and released before the bar search starts; with no
    // track the write is skipped.
    DocumentLockHold hold;
    if (TrackRecord* track = TrackAt(-1)) track->gridOrigin = 0.0f;
  }
  WVFindBarsAndBeats(0, 0, 0, false);
}

void RebuildScore() { notes::theoryHooks().RebuildFromBars(); }

void Report(void (*progress)(int32_t), int32_t percent)
{
  if (progress != nullptr) progress(percent);
}

}  // namespace

RipSteps AnalysisRipSteps()
{
  RipSteps steps;
  steps.Read = WVOpenFullWaveFileInConcurrentSections;
  steps.Checkpoint = FinishNoteBuilding;
  steps.RefreshNotes = RefreshAllNotes;
  steps.MatchInstruments = MatchInstruments;
  steps.FindBars = FindBars;
  steps.RebuildScore = RebuildScore;
  return steps;
}

void StartAnalysisEngine()
{
  InitBaseFolders();
  CreateSharedFolders(false);
  InstallAnalysisHooks();
  InitEngine(false);
  ReadCpuInfo();
  EnginePhysicalMemoryMB = PhysicalMemoryMB();
  CheckAnalysisMemory(false, false);
}

bool RunRipSequence(const RipSteps& steps, bool matchInstruments, void (*progress)(int32_t))
{
  if (!steps.Read()) return false;
  steps.Checkpoint();
  Report(progress, 91);
  // On false the sequence ends with 91 as the last percentage reported and MatchInstruments not
  // called.
  if (!steps.RefreshNotes()) return false;
  Report(progress, 94);
  steps.MatchInstruments(matchInstruments);
  Report(progress, 97);
  steps.FindBars();
  steps.RebuildScore();
  return true;
}
