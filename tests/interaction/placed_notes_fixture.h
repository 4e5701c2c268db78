// The interaction fixture with a loaded 10 s Rip on a logarithmic pitch axis
// (30 to 4434 Hz, vertical zoom 3), where notes of one pitch are placed by
// time and frequency: at scroll 0 the view draws 128 pixels per second from
// the note area's left margin M = 143, so x = 142 + 128 t.
#pragma once

#include <algorithm>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "document/document_state.h"
#include "document/pitch_conversions.h"
#include "interaction_fixture.h"
#include "view/pitch_axis.h"

// A height in the bar lines' zone, just below the pitch axis's top margin.
inline constexpr int32_t kBarLineZoneY = 47;

class PlacedNotesTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        LoadRip();
        GiveTracksFrames(1250);
        documentState().view.scaleMode = kLogarithmicAxisMode;
        AnalysisTiming.pitchAxisLow = 30;
        AnalysisTiming.pitchAxisHigh = 4434;
        VerticalZoom = 3.0f;
    }

    void TearDown() override
    {
        VerticalZoom = 3.0f;
        InteractionTest::TearDown();
    }

    // A note of one pitch over its frames, with its cached values.
    static uint32_t AddFlatNote(float start, float end, float frequency, bool percussion = false)
    {
        const uint32_t index = AddNote(0, start, end);
        NoteRecord& note = Note(0, index);
        const auto frames = static_cast<size_t>((end - start) * 125.0f + 0.5f);
        RecordCurves curves(std::vector<float>(std::max<size_t>(frames, 1), frequency));
        if (percussion) curves.Percussion();
        note.analysis = BuildHarmonicRecord(curves);
        note.analysisCount = 1;
        note.frequency = frequency;
        note.pitch = FrequencyToMidi(frequency, kReferencePitch);
        return index;
    }

    static int32_t ContentX(float time) { return 142 + static_cast<int32_t>(time * 128.0f + 0.5f); }
    static int32_t YOf(float frequency) { return AxisY(ComputePitchAxis(), frequency) + 1; }
};
