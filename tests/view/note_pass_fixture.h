// The fixture of the note drawing pass tests: the note-image fixture with
// the quad batch allocated, a view of 1000 x 700 points, the real pitch and
// time axes giving the pass its geometry, the pulse items at their
// brightest (factor 1), fake hook entries that tests set, and helpers that
// draw a frame as the scene does and read the batch's columns back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/interaction_hooks.h"
#include "document/note_selection.h"
#include "document/track_timing.h"
#include "editing/harmonic_transfer.h"
#include "note_image_fixture.h"
#include "platform/view_state.h"
#include "view/frame_composition.h"
#include "view/interaction_hooks.h"
#include "view/note_drawing_pass.h"
#include "view/panes_hooks.h"
#include "view/particles.h"
#include "view/pitch_axis.h"
#include "view/quad_batch.h"
#include "view/scripting_hooks.h"
#include "view/time_axis.h"

// One drawn column of the fundamental as the batch holds it: its x, the
// view y of its low edge, pan line and high edge, and its two strokes'
// vertices.
struct DrawnColumn {
  float x = 0.0f;
  float low = 0.0f;
  float pan = 0.0f;
  float high = 0.0f;
  const BatchVertex* vertices = nullptr;

  float Centre() const { return (low + high) / 2.0f; }
  float Height() const { return low - high; }
  uint8_t LowAlpha() const { return vertices[0].alpha; }
  uint8_t HighAlpha() const { return vertices[7].alpha; }
};

struct NotePassTest : NoteImageTest {
  using NoteImageTest::Add;
  using NoteImageTest::NoteAt;
  using NoteImageTest::PlayAt;
  using NoteTrackTest::AddInstrument;

  void SetUp() override
  {
    NoteImageTest::SetUp();
    ASSERT_TRUE(AllocateQuadBatch());
    ViewBoundsRect = {0, 0, 700, 1000};
    AnalysisTiming.pitchAxisLow = 30;
    AnalysisTiming.pitchAxisHigh = 4434;
    axis = ComputePitchAxis();
    geometry.noteArea = {0, TimeAxisLeftMargin(), PitchAxisTopMargin + axis.span, ViewBoundsRect.right};
    geometry.viewHeight = ViewBoundsRect.bottom;
    geometry.timeOriginX = ViewXOfTime(0.0f);
    geometry.pixelsPerSecond = PixelsPerSecond();
    geometry.firstTime = 0.0f;
    geometry.lastTime = (static_cast<float>(geometry.noteArea.right) - geometry.timeOriginX) / geometry.pixelsPerSecond;
    geometry.pitchScale = axis.pixelsPerLn;
    geometry.pitchOrigin = axis.lnLow;
    InitViewAnimations();
    SelectionPulse.start = FakeViewClock::Centiseconds() - SelectionPulse.duration / 2;
    TransferPulse.start = FakeViewClock::Centiseconds() - TransferPulse.duration / 2;
  }

  void TearDown() override
  {
    view::interactionHooks() = {};
    view::panesHooks() = {};
    view::scriptingHooks() = {};
    audio::interactionHooks() = {};
    harmonicTransferState().mode = kTransferOff;
    selectionModes() = {};
    ViewSpotlight = {};
    OverlapScanStart = 0;
    ViewBoundsRect = {};
    FreeParticleTable();
    FreeQuadBatch();
    NoteImageTest::TearDown();
  }

  static double SecondsPerFrame() { return TrackAt(0)->secondsPerFrame; }

  // A steady note at the frequency with the frames of its span (one at
  // least), which it is stretched to.
  static SyntheticNote Steady(float start, float end, float hz, float level = 1000.0f)
  {
    const auto frames = static_cast<size_t>(std::max(std::lround((end - start) / SecondsPerFrame()), 1L));
    return SyntheticNote{}.Times(start, end).Pitch(std::vector<float>(frames, hz)).Levels(
        std::vector<float>(frames, level));
  }

  // One frame as the scene draws it: the preparing call, the peaks of what
  // it prepared, the drawing call and the frame's end. The vertex count.
  int32_t DrawFrame(bool playing = false, bool selectionOnly = false)
  {
    ClearNoteImageUseMarks();
    int32_t count = 0;
    std::fill(std::begin(keys), std::end(keys), uint8_t{0});
    DrawNoteLayers(count, geometry, true, keys, playing, selectionOnly, nullptr);
    EXPECT_EQ(count, 0) << "the preparing call draws nothing";
    MeasureVisibleNoteLevels(SecondsToFrame(-1, geometry.firstTime), SecondsToFrame(-1, geometry.lastTime));
    DrawNoteLayers(count, geometry, false, keys, playing, selectionOnly, nullptr);
    DropUnusedNoteImages(playing, selectionOnly);
    return count;
  }

  // The columns of a frame's batch: groups of 8 vertices before the clip
  // strip's 4.
  static std::vector<DrawnColumn> Columns(int32_t count)
  {
    std::vector<DrawnColumn> columns;
    for (int32_t i = 0; i + 8 <= count - 4; i += 8) {
      const BatchVertex* v = QuadBatch + i;
      columns.push_back({v[0].x, v[0].y, v[2].y, v[7].y, v});
    }
    return columns;
  }

  // The columns whose band is centred within 2 points of the y.
  static std::vector<DrawnColumn> ColumnsAt(const std::vector<DrawnColumn>& all, float y)
  {
    std::vector<DrawnColumn> picked;
    for (const DrawnColumn& column : all) {
      if (std::abs(column.Centre() - y) < 2.0f) picked.push_back(column);
    }
    return picked;
  }

  // The view y of a frequency on the pitch axis.
  float AxisYOf(float hz) const
  {
    return static_cast<float>(LogarithmicAxisY(hz, axis.span, axis.pixelsPerLn, axis.lnLow));
  }

  // The x of the first and after the last column of a time span.
  int32_t FirstColumn(float seconds) const
  {
    return static_cast<int32_t>(std::ceil(geometry.timeOriginX + seconds * geometry.pixelsPerSecond));
  }

  static int32_t LiveParticles()
  {
    int32_t live = 0;
    for (int32_t i = 0; i < kParticleTableSize; ++i) live += ParticleTable[i].startTime != kFreeParticle ? 1 : 0;
    return live;
  }

  PitchAxis axis;
  NotePassGeometry geometry;
  PressedKeyTable keys = {};
};
