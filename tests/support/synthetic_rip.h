// Small hand-built Rips for the view's tests and benchmark: notes with
// chosen times, pitch curves, levels, layers, pan, instrument and
// percussion flag, appended to a track of the track store. No test
// framework is needed, so that the benchmark can use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/harmonic_record.h"
#include "document/note_record.h"
#include "document/track_store.h"

// One note. Its frame count is the pitch curve's length; harmonic h of
// layer l follows (h + 1) x the pitch and carries level x weight(h) /
// (l + 1), where weight(h) is harmonicWeights[h] or 1 / (h + 1) beyond it.
struct SyntheticNote {
  float start = 0.0f;  // seconds
  float end = 1.0f;
  std::vector<float> pitch = std::vector<float>(16, 440.0f);  // Hz per frame (percussion: the first)
  std::vector<float> level;                                    // per frame; empty: 1000 everywhere
  std::vector<float> harmonicWeights;
  int32_t harmonics = 1;
  int32_t layers = 1;
  std::vector<int16_t> pan;  // per frame; empty: centre
  uint16_t instrument = kNoInstrument;
  bool percussion = false;
  uint16_t flags = 0;  // further flag-word bits
  int32_t tag = 0;

  SyntheticNote& Times(float from, float to)
  {
    start = from;
    end = to;
    return *this;
  }
  SyntheticNote& Pitch(std::vector<float> curve)
  {
    pitch = std::move(curve);
    return *this;
  }
  SyntheticNote& Levels(std::vector<float> curve)
  {
    level = std::move(curve);
    return *this;
  }
  SyntheticNote& Harmonics(int32_t count, std::vector<float> weights = {})
  {
    harmonics = count;
    harmonicWeights = std::move(weights);
    return *this;
  }
  SyntheticNote& Layers(int32_t count)
  {
    layers = count;
    return *this;
  }
  SyntheticNote& Pan(std::vector<int16_t> curve)
  {
    pan = std::move(curve);
    return *this;
  }
  SyntheticNote& Instrument(uint16_t index)
  {
    instrument = index;
    return *this;
  }
  SyntheticNote& Percussion()
  {
    percussion = true;
    return *this;
  }
  SyntheticNote& Flags(uint16_t bits)
  {
    flags = bits;
    return *this;
  }
  SyntheticNote& Tag(int32_t value)
  {
    tag = value;
    return *this;
  }
};

// The record of a note (frames from 0), with a new note id. Null when its
// arrays cannot be had.
inline std::unique_ptr<HarmonicRecord> BuildSyntheticRecord(const SyntheticNote& note)
{
  auto record = std::make_unique<HarmonicRecord>();
  const auto frames = static_cast<int32_t>(note.pitch.size());
  record->firstFrame = 0;
  record->endFrame = frames;
  record->flags = note.flags;
  if (note.percussion) record->flags |= kHarmonicPercussion;
  uint8_t layers[kMaxHarmonics] = {};
  std::fill(layers, layers + note.harmonics, static_cast<uint8_t>(note.layers));
  if (!AllocateNoteArrays(*record, frames, note.harmonics, layers)) return nullptr;
  record->harmonicCount = static_cast<uint8_t>(note.harmonics);
  for (size_t i = 0; i < record->fundamental.size(); ++i) {
    record->fundamental[i] = note.pitch[i];
    record->referenceFundamental[i] = note.pitch[i];
  }
  for (size_t i = 0; i < record->pan.size() && i < note.pan.size(); ++i) record->pan[i] = note.pan[i];
  for (int32_t h = 0; h < note.harmonics; ++h) {
    HarmonicLayers& harmonic = *record->harmonics[h];
    harmonic.multiple = note.percussion ? 0 : static_cast<uint8_t>(h + 1);
    const float weight = static_cast<size_t>(h) < note.harmonicWeights.size()
                             ? note.harmonicWeights[static_cast<size_t>(h)]
                             : 1.0f / static_cast<float>(h + 1);
    for (int32_t l = 0; l < note.layers; ++l) {
      for (int32_t i = 0; i < frames; ++i) {
        const float level = note.level.empty() ? 1000.0f : note.level[static_cast<size_t>(i)];
        const float amplitude = std::clamp(level * weight / static_cast<float>(l + 1), 0.0f, 65535.0f);
        harmonic.amplitudes[l * frames + i] = static_cast<uint16_t>(amplitude);
        const size_t slot = note.percussion ? static_cast<size_t>(l) : static_cast<size_t>(l * frames + i);
        harmonic.frequencies[slot] = note.pitch[note.percussion ? 0 : static_cast<size_t>(i)] * static_cast<float>(h + 1);
      }
    }
  }
  record->candidates[0].instrument = note.instrument;
  record->analysisSetId = note.tag;
  record->noteId = TakeNoteId();
  return record;
}

// Appends the note to the track's first note array; its index, or -1 when
// the array cannot grow or the record cannot be built.
inline int32_t AddSyntheticNote(int32_t track, const SyntheticNote& note)
{
  std::unique_ptr<HarmonicRecord> record = BuildSyntheticRecord(note);
  if (!record || !WVAddNote(static_cast<uint32_t>(track), 0)) return -1;
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  NoteRecord& added = notes.notes[notes.count - 1];
  added.start = added.firstStart = added.unstretchedStart = note.start;
  added.end = added.firstEnd = added.unstretchedEnd = note.end;
  added.frequency = note.pitch.empty() ? 0.0f : note.pitch[0];
  added.analysis = std::move(record);
  added.analysisCount = 1;
  return notes.count - 1;
}

// The analysis timing of a Rip: sample rate, frame length and seconds per
// frame (frame length / rate unless given).
inline void SetSyntheticTiming(int32_t track, uint32_t sampleRate, int32_t frameLength, double secondsPerFrame = 0.0)
{
  TrackRecord& record = *TrackAt(track);
  record.waveFormat.sampleRate = sampleRate;
  record.frameLength = frameLength;
  record.secondsPerFrame =
      secondsPerFrame > 0.0 ? secondsPerFrame : (sampleRate > 0 ? static_cast<double>(frameLength) / sampleRate : 0.0);
}
