/*
 * Points the audio layer's shared hook table at the engine's section planning, worker and progress
 * functions, by plain assignments that a repeated call would only store again.
 */
#include "engine/install_engine_hooks.h"

#include "audio/engine_hooks.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/worker_pool.h"

void InstallEngineHooks() {
  audio::EngineHooks& hooks = audio::engineHooks();
  hooks.AnalysisMemoryHolds = AnalysisMemoryHolds;
  hooks.PlanSections = PlanSections;
  hooks.StartAnalysisWorkers = StartAnalysisWorkers;
  hooks.PickNextSection = PickNextSection;
  hooks.PostSectionBlock = PostSectionBlock;
  hooks.PostSampleBlock = PostSampleBlock;
  hooks.SectionProgress = SectionProgress;
  hooks.JoinSections = JoinSections;
  hooks.WaitAnalysisIdle = WaitAnalysisIdle;
  // The engine keeps this setting in a variable, so a lambda does the store; the value bounds the
  // harmonic search, and 0 makes it search nothing.
  hooks.SetNoteCountMode = [](uint16_t mode) { MaxNotesRipOption = mode; };
}
