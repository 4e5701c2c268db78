// The fixture of the note-image and note-animation tests: the note-track
// fixture with the current track timed at 44100 Hz in frames of 1024
// samples, an empty image cache, the fake view clock, and every global the
// tests change restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "../support/synthetic_rip.h"
#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/panes_hooks.h"
#include "editing/view_hooks.h"
#include "fake_view_clock.h"
#include "notes/view_hooks.h"
#include "audio/view_hooks.h"
#include "platform/key_state.h"
#include "theory/chord_tables.h"
#include "view/note_animations.h"
#include "view/note_image_cache.h"
#include "view/smooth_scroll_zoom.h"

class NoteImageTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    SetSyntheticTiming(0, 44100, 1024);
    ClearNoteImageCache(-1);
    NotePeakLevel = PercussionPeakLevel = HarmonicPeakLevel = PercussionHarmonicPeakLevel = 0.0f;
    FakeViewClock::Centiseconds() = 1000;
  }

  void TearDown() override
  {
    ClearNoteImageCache(-1);
    NoteImageMemoryBound = kNoteImageMemoryBound;
    MakeNoteImageCopy = PrepareNoteImageCopy;
    ClearChordTables();
    TempFilePlaybackFlag = false;
    SelectionOnlyPlayback = false;
    PlaybackPosition = {};
    WaveLoadActive = 0;
    SetKeyStateSource(nullptr);
    ResetSmoothScroll();
    notes::viewHooks() = {};
    audio::viewHooks() = {};
    editing::viewHooks() = {};
    NoteTrackTest::TearDown();
  }

  // A note of the current track from its description; its index.
  static uint32_t Add(const SyntheticNote& note)
  {
    const int32_t index = AddSyntheticNote(0, note);
    EXPECT_GE(index, 0);
    return static_cast<uint32_t>(index);
  }

  static NoteRecord& NoteAt(uint32_t index) { return Note(0, index); }

  // Renders the record of a current-track note as the drawing pass would
  // for a new image, with the options given.
  static NoteImage* Render(uint32_t note, NoteImageRequest request = {})
  {
    NoteRecord& record = NoteAt(note);
    if (request.secondsPerFrame == 0.0f) request.secondsPerFrame = static_cast<float>(TrackAt(0)->secondsPerFrame);
    return RenderNoteImage(record.analysis.get(), SecondsToFrame(-1, record.start), request);
  }

  // Makes a playback of the whole track (or of the selection) run, at a
  // play position in 1/100 s.
  static void PlayAt(int32_t position, bool selectionOnly = false)
  {
    TempFilePlaybackFlag = true;
    SelectionOnlyPlayback = selectionOnly;
    PlaybackPosition.current = position;
    PlaybackPosition.end = 100000;
  }

  FakeViewClock clock_;
};
