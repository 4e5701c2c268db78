/*
 * Runs the fixed sequences that bring the engine's shared state up and take it down again. Work
 * outside the document layer goes through the audio, notes and view hooks. Both sequences empty
 * the document with the same reset call, which start-up can skip.
 */
#include "document/engine_startup.h"

#include "document/audio_hooks.h"
#include "document/document_reset.h"
#include "document/level_tables.h"
#include "document/note_list.h"
#include "document/notes_hooks.h"
#include "document/rip_list_file.h"
#include "document/sine_table.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "platform/engine_locks.h"
#include "platform/rip_name_texts.h"
#include "platform/settings.h"

namespace {

void ClearCurrentFrameOffsetAndRecording()
{
  // There may be no current track, so the result is tested before use.
  if (TrackRecord* current = TrackAt(-1)) current->frameTableOffset = 0;
  document::audioHooks().ClearRecordingState();
}

// Device indices stored by an earlier run may name devices that are gone.
void FitRecordingDevicesToHardware()
{
  // Indices count from 0, so one equal to the count is already out of range: with 2 devices, a
  // stored 2 becomes 0. With no MIDI device, index 0 names nothing, so MIDI recording is also
  // switched off.
  if (RecordingDevice >= document::audioHooks().InputDeviceCount()) RecordingDevice = 0;
  const int32_t midiDevices = document::audioHooks().MidiDeviceCount();
  if (MidiRecordingDevice >= midiDevices) MidiRecordingDevice = 0;
  if (midiDevices == 0) UseMidiRecordingDevice = false;
}

}  // namespace

void InitEngine(bool keepDocument)
{
  ClearCurrentFrameOffsetAndRecording();
  BuildLevelTables();
  CreateEngineLocks();
  ClearGlobalTextBuffers();
  BuildSineTable();
  NoteSelection();  // the editor's selection list exists before any task looks for it
  if (!keepDocument) WVResetDocument(false, false, 0, -1);
  FitRecordingDevicesToHardware();
  document::notesHooks().LoadInstrumentModels(nullptr);
  document::notesHooks().ReadInstrumentList();
  document::viewHooks().ResetViewAnimations();
  SetAnalysisBand(-1);
  document::audioHooks().BuildCaptureFormatTable();
}

// The order matters: recording ends and the RipList is saved before the reset removes the tracks,
// and the instrument models are written before they are freed.
void EngineShutdown()
{
  document::viewHooks().ResetViewAnimations();
  if (document::audioHooks().IsRecordingActive()) document::audioHooks().ToggleRecording(true);
  SaveRipList(nullptr);
  WVResetDocument(false, false, 0, -1);
  FreeSineTable();
  document::notesHooks().WriteInstrumentModels();
  document::notesHooks().FreeInstrumentModels();
  document::notesHooks().WriteInstrumentList(true);
}
