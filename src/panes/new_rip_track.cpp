/*
 * Adds a track to the store and gives it the format, analysis timing, instrument, time signature
 * and bar that an empty Rip starts with.
 */
#include "panes/new_rip_track.h"

#include "audio/wave_format.h"
#include "document/bar_lines.h"
#include "document/note_harmonics.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "notes/track_instruments.h"

namespace {

// Capture format 7: 44100 Hz, stereo, 16-bit.
constexpr int kNewRipWaveFormat = 7;

}  // namespace

int32_t NewEmptyRipTrack()
{
  const int32_t slot = FirstFreeTrackSlot();
  const int32_t track = WVAddTrack(static_cast<uint32_t>(slot), 1, 0, 0, 0, 0);
  // The negative result goes back unchanged, before TrackAt could be asked for a track that was
  // not added.
  if (track < 0) return track;
  TrackRecord& record = *TrackAt(track);
  FillPcmWaveFormat(kNewRipWaveFormat, &record.waveFormat);
  SetDefaultFrameDuration(AnalysisTiming.frameDuration);
  SetAnalysisBand(track);
  SetAnalysisFrameTiming(track);
  // Clearing comes before adding, so instrument 0 keeps its mark.
  WVClearInstrumentMarks(track);
  AddTrackInstrument(0, false, track, -1);
  record.timeSignatureNumerator = 4;
  record.timeSignatureDenominator = 4;
  SetBarCount(track, 1, 0.0f);
  return track;
}
