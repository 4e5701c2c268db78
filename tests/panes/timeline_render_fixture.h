// The fixture of the timeline rendering and drawing tests: the panes'
// fixture with the Rips' own notes replaced by generated tones, the sine
// table built, instrument levels played at their gain, the editing hooks
// installed (adjustments reach the working copies), playback at 44,100 Hz
// mono, and a reference render of one note by the note renderer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "audio/notes_hooks.h"
#include "audio/playback_format.h"
#include "audio/resynthesis.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_phases.h"
#include "document/sine_table.h"
#include "editing/install_editing_hooks.h"
#include "panes/pane_settings.h"
#include "panes/timeline_render.h"
#include "panes_fixture.h"

inline constexpr int32_t kTestRate = 44100;
inline constexpr float kToneSecondsPerFrame = 0.01f;

class TimelineRenderTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    savedFormat_ = PlaybackFormat;
    savedAdjustPitches_ = MixAdjustPitches;
    SetPlaybackFormat(kTestRate, 1, 16);
    BuildSineTable();
    InstallEditingHooks();
    audio::notesHooks().LevelToGain = [](int32_t level) -> float {
      return level <= -7680 ? 0.0f : static_cast<float>(std::pow(10.0, level / 128.0 / 20.0));
    };
    for (int32_t entry = 0; entry < kRipCount; ++entry) {
      ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(RipTrack(entry)), 0, 0));
    }
  }

  void TearDown() override
  {
    ViewMillisecondClock = [] { return FakeViewClock::Milliseconds(); };
    audio::notesHooks() = {};
    FreeSineTable();
    MixAdjustPitches = savedAdjustPitches_;
    PlaybackFormat = savedFormat_;
    PanesTest::TearDown();
  }

  // Appends to the entry's Rip (in start order) a steady tone of `frames`
  // frames at the note number with `harmonics` harmonics at level / (h + 1).
  static uint32_t AddTone(int32_t entry, float start, int32_t frames, float pitch, float level = 1000.0f,
                          int32_t harmonics = 1, bool percussion = false)
  {
    const float hz = 440.0f * std::pow(2.0f, (pitch - 69.0f) / 12.0f);
    RecordCurves curves(Steady(static_cast<size_t>(frames), hz));
    curves.Levels(Steady(static_cast<size_t>(frames), level)).Harmonics(harmonics);
    if (percussion) curves.Percussion();
    std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(curves);
    const int32_t track = RipTrack(entry);
    RebuildHarmonicPhases(record.get(), track, false, kToneSecondsPerFrame);
    const uint32_t index = AddNote(track, start, start + static_cast<float>(frames) * kToneSecondsPerFrame);
    NoteRecord& note = Note(track, index);
    note.analysis = std::move(record);
    note.analysisCount = 1;
    note.pitch = pitch;
    note.frequency = hz;
    return index;
  }

  // The record of a whole bar (1-based) of the entry.
  static RecordSpec Bar(int32_t entry, int32_t bar, TimelineEffect effect = {})
  {
    return {entry, 0, static_cast<float>(bar - 1), static_cast<float>(bar), effect};
  }

  // The timeline rendered over [t0, t1) seconds into a fresh mono buffer.
  static std::vector<float> Render(float t0, float t1, bool takeDocumentLock = false)
  {
    const auto first = static_cast<uint32_t>(std::lround(t0 * kTestRate));
    const auto end = static_cast<uint32_t>(std::lround(t1 * kTestRate));
    std::vector<float> buffer(end - first, 0.0f);
    EXPECT_TRUE(RenderTimelineEffects(buffer.data(), first, end, 1, takeDocumentLock));
    return buffer;
  }

  // Adds into the buffer, which starts at `first`, the note of the entry's
  // Rip rendered unscaled by the note renderer with its start at `at`
  // seconds.
  static void AddReference(std::vector<float>& buffer, uint32_t first, int32_t entry, uint32_t note, float at)
  {
    const int32_t track = RipTrack(entry);
    RenderContext context = MakeRenderContext(PlaybackFormat);
    std::unique_ptr<HarmonicRecord> copy;
    ASSERT_TRUE(WVPrepareNoteCopy(Note(track, note).analysis.get(), copy, kCopyForRendering, kToneSecondsPerFrame,
                                  kToneSecondsPerFrame, false, false, static_cast<int32_t>(note), nullptr, 0));
    const float secondsPerFrame = NoteSecondsPerFrame(Note(track, note), track);
    const std::vector<double> fade = MakeFadeTable(FadeLength(context, secondsPerFrame));
    const auto end = static_cast<int32_t>(first + buffer.size());
    const auto offset = static_cast<int32_t>(std::floor(static_cast<double>(at) * kTestRate + 0.5));
    for (int32_t k = 0; k < copy->harmonicCount; ++k) {
      RenderNoteLayer(context, buffer.data(), *copy, k, track, static_cast<int32_t>(first), end, secondsPerFrame,
                      offset, 0, true, fade.data(), static_cast<int32_t>(fade.size()));
    }
  }

  static float Peak(const std::vector<float>& samples, float from, float to, float origin = 0.0f)
  {
    const auto a = static_cast<size_t>(std::max(0.0f, (from - origin) * kTestRate));
    const auto b = std::min(samples.size(), static_cast<size_t>(std::max(0.0f, (to - origin) * kTestRate)));
    float peak = 0.0f;
    for (size_t i = a; i < b; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
  }

  static float LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
  {
    EXPECT_EQ(a.size(), b.size());
    float largest = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
  }

 private:
  PcmWaveFormat savedFormat_{};
  bool savedAdjustPitches_ = true;
};
