// The set-up the benchmarks over one track share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "document/harmonic_record.h"
#include "document/note_phases.h"
#include "document/note_record.h"
#include "document/notes_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/folders.h"

namespace bench {

inline TrackInstrumentEntry* FindTrackInstrument(uint16_t instrument, int32_t track)
{
  TrackRecord* record = TrackAt(track);
  for (uint16_t i = 0; record != nullptr && i < record->instrumentCount; ++i) {
    if (record->instruments[i].instrument == instrument) return &record->instruments[i];
  }
  return nullptr;
}

// Track 0, current, with noteArrayCount note arrays and one instrument the
// note code can find; its working files go to a temporary data folder.
inline TrackRecord& MakeCurrentTrack(uint8_t noteArrayCount)
{
  const auto home = std::filesystem::temp_directory_path() / "sonabelle-bench";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  InitBaseFolders();
  WVAddTrack(0, noteArrayCount, 0, 1, 1, 0);
  trackStore().current = 0;
  TrackRecord& track = *TrackAt(0);
  track.instruments[0] = {};
  track.instrumentCount = 1;
  document::notesHooks().FindTrackInstrument = FindTrackInstrument;
  return track;
}

// Gives the track's first note list `count` notes spread evenly over
// `seconds`, each of `frames` frames of secondsPerFrame: 12 harmonics of 2
// layers over a random fundamental of 80 to 800 Hz (its pitch kept in the
// note), each value at a random level of 200 to 8000 over the harmonic
// number, the second layer 0.1 % above the first; phases built.
inline void FillDenseNotes(int32_t track, int32_t count, float seconds, int32_t frames, float secondsPerFrame,
                           std::mt19937& random)
{
  constexpr int32_t kHarmonics = 12;
  constexpr int32_t kLayers = 2;
  std::uniform_real_distribution<float> pitch(80.0f, 800.0f);
  std::uniform_int_distribution<int> level(200, 8000);
  WVSetNumNotes(static_cast<uint32_t>(track), 0, static_cast<uint32_t>(count));
  uint8_t layers[kMaxHarmonics] = {};
  for (int32_t h = 0; h < kHarmonics; ++h) layers[h] = kLayers;
  for (int32_t i = 0; i < count; ++i) {
    NoteRecord& note = TrackAt(track)->noteArrays[0].notes[i];
    note.start = seconds * static_cast<float>(i) / static_cast<float>(count);
    note.end = note.start + static_cast<float>(frames) * secondsPerFrame;
    auto record = std::make_unique<HarmonicRecord>();
    record->endFrame = frames;
    AllocateNoteArrays(*record, frames, kHarmonics, layers);
    record->harmonicCount = kHarmonics;
    const float fundamental = pitch(random);
    note.frequency = fundamental;
    note.pitch = 69.0f + 12.0f * std::log2(fundamental / 440.0f);
    for (int32_t h = 0; h < kHarmonics; ++h) {
      HarmonicLayers& harmonic = *record->harmonics[h];
      harmonic.multiple = static_cast<uint8_t>(h + 1);
      for (int32_t v = 0; v < kLayers * frames; ++v) {
        harmonic.amplitudes[v] = static_cast<uint16_t>(level(random) / (h + 1));
        harmonic.frequencies[v] = fundamental * static_cast<float>(h + 1) * (1.0f + 0.001f * static_cast<float>(v / frames));
      }
    }
    RebuildHarmonicPhases(record.get(), track, false, secondsPerFrame);
    note.analysis = std::move(record);
    note.analysisCount = 1;
  }
}

// Track 0 as a Rip of `count` notes of one pitch each (drawn from
// [lowest, highest] Hz), starting `spacing` seconds apart and lasting
// `length` seconds, at 125 analysis frames a second, their instruments
// taken in turn from the track's first `instruments` entries.
inline TrackRecord& MakeSpreadRip(int32_t count, float spacing, float length, int32_t instruments, float lowest,
                                  float highest)
{
  constexpr int32_t kFramesPerSecond = 125;
  TrackRecord& track = MakeCurrentTrack(1);
  track.waveFormat.sampleRate = 8000;
  track.frameCount = static_cast<int32_t>(static_cast<float>(count) * spacing + 1.0f) * kFramesPerSecond;
  SetAnalysisFrameTiming(0);
  for (int32_t i = 0; i < instruments; ++i) track.instruments[i] = {static_cast<uint16_t>(i), 0, 0, {}, 6, 0};
  track.instrumentCount = static_cast<uint16_t>(instruments);

  std::mt19937 random(11);
  std::uniform_real_distribution<float> pitch(lowest, highest);
  const auto frames = static_cast<int32_t>(length * kFramesPerSecond);
  for (int32_t i = 0; i < count; ++i) {
    WVAddNote(0, 0);
    NoteRecord& note = track.noteArrays[0].notes[i];
    note.start = note.firstStart = static_cast<float>(i) * spacing;
    note.end = note.firstEnd = note.start + length;
    note.frequency = pitch(random);
    auto analysis = std::make_unique<HarmonicRecord>();
    analysis->endFrame = frames;
    analysis->fundamental.assign(static_cast<size_t>(frames), note.frequency);
    analysis->candidates[0].instrument = static_cast<uint16_t>(i % instruments);
    note.analysis = std::move(analysis);
    note.analysisCount = 1;
  }
  return track;
}

// Track 0, current, as a Rip of `count` notes starting `spacing` seconds
// apart and lasting `length` seconds at 100 frames a second, each holding a
// small record of 8 frames (enough to be freed as a real one is); false
// when the notes cannot be had.
inline bool MakeTrackOfSmallNotes(int32_t count, float spacing, float length)
{
  constexpr int32_t kFrames = 8;
  constexpr double kSecondsPerFrame = 0.01;
  if (WVAddTrack(0, 1, 0, 1, 0, 0) != 0) return false;
  trackStore().current = 0;
  TrackRecord& track = *TrackAt(0);
  // The notes' instrument is listed: selections and ranges take them.
  track.instruments[0] = {};
  track.instrumentCount = 1;
  document::notesHooks().FindTrackInstrument = FindTrackInstrument;
  track.secondsPerFrame = kSecondsPerFrame;
  track.frameCount = static_cast<int32_t>(static_cast<float>(count) * spacing / kSecondsPerFrame) + kFrames;
  if (!WVSetNumNotes(0, 0, static_cast<uint32_t>(count))) return false;
  for (int32_t i = 0; i < count; ++i) {
    NoteRecord& note = track.noteArrays[0].notes[i];
    note.start = note.firstStart = spacing * static_cast<float>(i);
    note.end = note.firstEnd = note.start + length;
    note.analysis = std::make_unique<HarmonicRecord>();
    note.analysis->endFrame = kFrames;
    note.analysis->fundamental.assign(kFrames, 220.0f);
    note.analysisCount = 1;
  }
  return true;
}

}  // namespace bench
