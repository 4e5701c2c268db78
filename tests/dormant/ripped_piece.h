// One short piece of generated audio ripped by the engine, for the checks of
// the transcription and the tempo finder on real onset jitter, split notes
// and stray notes: a melody of eighth notes over a bass of half notes at 120
// BPM (8 s, mono, soft fades so that no clicks become percussion notes).
// Each check rips it once (ctest runs every test in a process of its own).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "audio/install_audio_hooks.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "document/sine_table.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/install_engine_hooks.h"
#include "notes/install_notes_hooks.h"
#include "notes/note_building.h"
#include "notes/note_passes.h"
#include "platform/system_info.h"

// A note of the piece as written, or as ripped (times in seconds, pitch as a
// fractional MIDI note number).
struct PieceNote {
  double start = 0.0;
  double end = 0.0;
  double pitch = 0.0;
};

class RippedPieceTest : public enginetest::EngineTest {
 protected:
  static constexpr double kRate = 44100.0;
  static constexpr double kLength = 8.0;

  void SetUp() override
  {
    EngineTest::SetUp();
    BuildSineTable();
    InstallAudioHooks();
    InstallEngineHooks();
    InstallNotesHooks();
    MaxNotesRipOption = 8;
  }

  // The melody: eighths over MIDI 72-79 from 0.25 s; the bass: half notes
  // over 40-48 from the same time.
  static std::vector<PieceNote> Melody()
  {
    static constexpr double kPitches[] = {72, 74, 76, 77, 79, 77, 76, 74};
    std::vector<PieceNote> notes;
    for (int k = 0; k < 28; ++k) notes.push_back({0.25 + 0.25 * k, 0.25 + 0.25 * (k + 1), kPitches[k % 8]});
    return notes;
  }
  static std::vector<PieceNote> Bass()
  {
    static constexpr double kPitches[] = {40, 43, 45, 48};
    std::vector<PieceNote> notes;
    for (int k = 0; k < 7; ++k) notes.push_back({0.25 + 1.0 * k, 0.25 + 1.0 * (k + 1), kPitches[k % 4]});
    return notes;
  }

  // Rips the piece and answers its pitched notes (sounding times and pitch).
  std::vector<PieceNote> RipPiece()
  {
    testsignal::Signal signal = testsignal::MakeSignal(kRate, kLength);
    const auto add = [&](const std::vector<PieceNote>& line, int32_t harmonics, double amplitude) {
      for (const PieceNote& note : line) {
        testsignal::Tone tone;
        tone.fundamental = NoteNumberToFrequency(note.pitch, 440.0);
        for (int32_t k = 1; k <= harmonics; ++k) tone.harmonics.push_back({amplitude / k, 0.0});
        tone.start = note.start;
        tone.duration = note.end - note.start - 0.01;
        tone.attack = 0.02;
        tone.release = 0.02;
        testsignal::AddTone(signal, tone);
      }
    };
    add(Melody(), 6, 6000.0);
    add(Bass(), 8, 7000.0);
    const enginetest::EngineInput input = enginetest::InputFromSignal(signal, 16);
    AddAnalysisTrack(input);
    LogicalProcessorCount = 2;
    SectionLimit = 1;
    EXPECT_TRUE(AllocatePartialFrames());
    enginetest::WithWatchdog(1500, [&] { EXPECT_TRUE(enginetest::RunSectioned(input, {})); });
    FreePartialFrames();
    EXPECT_TRUE(RefreshAllNotes());
    std::vector<PieceNote> ripped;
    const NoteArray& notes = TrackAt(-1)->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
      const NoteRecord& note = notes.notes[i];
      if (note.analysis != nullptr && IsPercussionNote(note)) continue;
      ripped.push_back({note.start, note.end, note.pitch});
    }
    return ripped;
  }

  // A new current track holding the notes (instrument 0, chord heads -1,
  // notation times the sounding times), with 2 s bars of 4/4 from `origin`.
  static int32_t TrackOfNotes(const std::vector<PieceNote>& notes, float origin, int32_t bars)
  {
    const int32_t track = trackStore().count;
    EXPECT_EQ(WVAddTrack(static_cast<uint32_t>(track), 1, 0, 1, 1, 0), track);
    trackStore().current = track;
    TrackRecord& record = *TrackAt(track);
    record.instruments[record.instrumentCount++] = {0, 0, 0, {}, 6, 0};
    record.secondsPerFrame = TrackAt(track - 1)->secondsPerFrame;
    record.timeSignatureNumerator = 4;
    record.timeSignatureDenominator = 4;
    record.gridOrigin = origin;
    for (int32_t b = 0; b < bars; ++b) record.barEnds[b] = origin + 2.0f * static_cast<float>(b + 1);
    record.barCount = bars;
    for (const PieceNote& piece : notes) {
      EXPECT_TRUE(WVAddNote(static_cast<uint32_t>(track), 0));
      NoteRecord& note = record.noteArrays[0].notes[record.noteArrays[0].count - 1];
      note.start = note.firstStart = static_cast<float>(piece.start);
      note.end = note.firstEnd = static_cast<float>(piece.end);
      note.pitch = static_cast<float>(piece.pitch);
      note.level = -1.0f;
    }
    return track;
  }
};
