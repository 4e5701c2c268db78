/*
 * Stores pointers to the notes functions in the hook tables of the document, audio and engine
 * folders, which then call them through those tables. Each table comes from an accessor as a
 * reference, so an assignment changes the shared table itself and replaces the entry's earlier
 * value; running the installer again leaves the same result. InstallAnalysisHooks chains the
 * installers, with the notes one last.
 */
#include "notes/install_notes_hooks.h"

#include "audio/install_audio_hooks.h"
#include "audio/notes_hooks.h"
#include "document/notes_hooks.h"
#include "document/platform_document_hooks.h"
#include "engine/install_engine_hooks.h"
#include "engine/notes_hooks.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_matching.h"
#include "notes/instrument_models.h"
#include "notes/note_building.h"
#include "notes/note_masking.h"
#include "notes/note_passes.h"
#include "notes/note_rows.h"
#include "notes/timbre_training.h"
#include "notes/track_instruments.h"

namespace {

// Copies the name into the caller's buffer. A type below 0 or from kBuiltInInstrumentModels up,
// and a row without a name, all give an empty string, so the caller needs no error check.
void BuiltInModelName(int32_t type, Text16* name, size_t capacity)
{
  const InstrumentModel* row = type >= 0 && type < kBuiltInInstrumentModels
                                   ? InstrumentModelRow(static_cast<uint32_t>(type))
                                   : nullptr;
  Text16Copy(name, capacity, row != nullptr && row->name ? row->name.get() : u"");
}

}  // namespace

void InstallNotesHooks()
{
  document::NotesHooks& hooks = document::notesHooks();
  hooks.DefaultInstrumentColour = DefaultInstrumentColour;
  hooks.FindTrackInstrument = FindTrackInstrument;
  // The hook carries no second argument, so the lambda fixes AddTrackInstrument's as false.
  hooks.AddTrackInstrument = [](uint16_t instrument, int32_t destinationTrack, int32_t sourceTrack) {
    AddTrackInstrument(instrument, false, destinationTrack, sourceTrack);
  };
  hooks.FindOrAddCatalogueInstrument = FindOrAddCatalogueInstrument;
  hooks.IsCatalogueSlotInUse = IsCatalogueSlotInUse;
  hooks.DefaultInstrumentSize = DefaultInstrumentSize;
  hooks.GetTrackInstrumentName = GetTrackInstrumentName;
  hooks.BuiltInModelName = BuiltInModelName;
  hooks.IsPianoGuitarOrBass = IsPianoGuitarOrBass;
  hooks.LoadInstrumentModels = LoadInstrumentModels;
  hooks.ReadInstrumentList = ReadInstrumentList;
  hooks.WriteInstrumentModels = WriteInstrumentModels;
  hooks.FreeInstrumentModels = FreeInstrumentModels;
  hooks.WriteInstrumentList = WriteInstrumentList;
  hooks.AddBuiltinInstrumentsToTrack = AddBuiltinInstrumentsToTrack;
  hooks.DivideOriginalPitch = DivideOriginalPitch;
  hooks.TrimMaskedNoteParts = TrimMaskedNoteParts;

  audio::NotesHooks& audio = audio::notesHooks();
  audio.LevelToGain = LevelToGain;
  audio.RemoveTrackInstrument = RemoveTrackInstrument;
  audio.ClearTrackInstrumentCandidates = ClearTrackInstrumentCandidates;
  audio.MatchTrackInstruments = MatchTrackInstruments;
  audio.CountAnalysisPass = CountAnalysisPass;
  audio.CheckpointLiveNoteBuild = CheckpointLiveNoteBuild;
  // The lambda gives this entry a form without arguments or result.
  audio.AllocatePartialFrames = [] { AllocatePartialFrames(); };
  audio.FreePartialFrames = FreePartialFrames;
  audio.RefreshAllNotes = RefreshAllNotes;
  audio.SortNoteIndicesByTime = SortNoteIndicesByTime;

  engine::NotesHooks& engine = engine::notesHooks();
  engine.WVBuildNotesFromPartials = WVBuildNotesFromPartials;
  engine.JoinNotesAtFrame = JoinNotesAtFrame;
  // The audio table holds this function too, as each folder has a table of its own.
  engine.FreePartialFrames = FreePartialFrames;
}

void InstallAnalysisHooks()
{
  // With the notes installer last, its entries stand whatever the earlier installers put in the
  // same places.
  InstallPlatformDocumentHooks();
  InstallAudioHooks();
  InstallEngineHooks();
  InstallNotesHooks();
}
