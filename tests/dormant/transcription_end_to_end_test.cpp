/*
 * Runs the whole transcription on two generated lines whose starts are slightly off the grid, and
 * checks that the notation lands back on the grid. AddLine writes each note to the track and keeps
 * its expected place in generated_; after TranscribeEndToEnd, ExpectTranscribed looks the records
 * up again and compares staff, voice, tuplet flags and times. ExpectScoreOfTwoVoices then rebuilds
 * the score from the same track, so it has to come after the transcription.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "dormant_fixture.h"
#include "theory/metrical_tree.h"
#include "theory/notation_layout.h"
#include "theory/score_layout.h"
#include "theory/score_model.h"
#include "transcription_pipeline.h"

namespace {

using namespace dormant;

// One generated note: where it sounds, where the grid puts it, its line.
struct Generated {
  // The exact value written to the record, since FindRecords uses it as a key.
  float start = 0.0f;  // sounding start (jittered)
  float grid = 0.0f;   // its start on the grid (exact)
  float pitch = 0.0f;
  int line = 0;        // 0 melody, 1 bass
  uint8_t tuplet = 0;  // the tuplet flags it must end with
  uint32_t note = 0;   // its record after the run
};

class TranscriptionEndToEndTest : public DormantTest {
 protected:
  void SetUp() override
  {
    DormantTest::SetUp();
    // The layouts and the score model are shared by the whole program, so they are cleared before
    // a test as well as after it.
    DestroyScoreLayout();
    InstallNotationLayout(nullptr);
    DestroyScoreModel();
  }

  void TearDown() override
  {
    DestroyScoreModel();
    DestroyScoreLayout();
    DormantTest::TearDown();
  }

  // A line of notes at the grid times (the last ending at `end`), each
  // jittered and overlapping the next by 0.05 s.
  void AddLine(const std::vector<float>& times, float end, const std::vector<float>& pitches, int line,
               const std::vector<std::pair<size_t, uint8_t>>& tuplets = {})
  {
    for (size_t i = 0; i < times.size(); ++i) {
      Generated g;
      g.grid = times[i];
      g.start = times[i] + 0.007f * static_cast<float>(static_cast<int>((i * 7 + static_cast<size_t>(line) * 3) % 5) - 2);
      g.pitch = pitches[i % pitches.size()];
      g.line = line;
      for (const auto& [index, flags] : tuplets) {
        if (index == i) g.tuplet = flags;
      }
      // The 0.05 s overlap is larger than the greatest jitter, so neighbours in a line still
      // overlap, by at least 0.036 s.
      const float gridEnd = i + 1 < times.size() ? times[i + 1] + 0.05f : end;
      AddPitched(std::max(g.start, 0.0f), gridEnd, g.pitch);
      // The first melody note would start at -0.014; the clamped value is stored too, or the
      // lookup would not find the record.
      g.start = std::max(g.start, 0.0f);
      generated_.push_back(g);
    }
  }

  // Finds every generated note's record by its sounding start and pitch.
  void FindRecords()
  {
    const NoteArray& notes = TrackAt(0)->noteArrays[0];
    for (Generated& g : generated_) {
      bool found = false;
      for (int32_t i = 0; i < notes.count; ++i) {
        // Exact float comparison works because the transcription must leave sounding start and
        // pitch untouched; the index is looked up afresh so that no order of records is assumed.
        if (notes.notes[i].start == g.start && notes.notes[i].pitch == g.pitch) {
          g.note = static_cast<uint32_t>(i);
          found = true;
        }
      }
      ASSERT_TRUE(found) << g.grid;
    }
  }

  void ExpectTranscribed(const std::vector<float>& tupletStarts)
  {
    FindRecords();
    EXPECT_EQ(TrackAt(0)->noteArrayCount, 2);
    for (size_t i = 0; i < generated_.size(); ++i) {
      const Generated& g = generated_[i];
      const NoteRecord& note = At(g.note);
      SCOPED_TRACE(testing::Message() << "line " << g.line << " at " << g.grid);
      EXPECT_EQ(note.staff, g.line);
      EXPECT_EQ(note.voice, 0);
      EXPECT_EQ(TupletFlags(note), g.tuplet);
      EXPECT_EQ(note.start, g.start);  // sounding times and pitch stay
      // A note with only kTripletPlaced lies between grid points, so it is compared with
      // tupletStarts below. The first note of a group carries a second flag and does start on the
      // grid.
      if (g.tuplet != kTripletPlaced) {
        EXPECT_FLOAT_EQ(note.firstStart, g.grid);
      }
      // generated_ holds one line after the other, so a change of line marks the last note, which
      // has no successor to meet.
      const bool lastOfLine = i + 1 == generated_.size() || generated_[i + 1].line != g.line;
      if (!lastOfLine) {
        // The notated end closes exactly on the next start, although the sounding notes overlap.
        EXPECT_FLOAT_EQ(note.firstEnd, At(generated_[i + 1].note).firstStart);
      }
    }
    size_t t = 0;
    for (const Generated& g : generated_) {
      // tupletStarts must be in the order in which the notes were generated, as each match uses up
      // one entry.
      if (g.tuplet == kTripletPlaced && t < tupletStarts.size()) {
        EXPECT_NEAR(At(g.note).firstStart, tupletStarts[t++], 1e-5f);
      }
    }
    ExpectNoOverlapsInVoices();
  }

  static void ExpectNoOverlapsInVoices()
  {
    const NoteArray& notes = TrackAt(0)->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
      for (int32_t j = i + 1; j < notes.count; ++j) {
        const NoteRecord& a = notes.notes[i];
        const NoteRecord& b = notes.notes[j];
        // Values above 3 are not real voices, and notes there may overlap freely.
        if (a.staff != b.staff || a.voice != b.voice || a.voice > 3) continue;
        // Negative for a gap and 0 for notes that touch; only a positive value beyond rounding is
        // an overlap.
        const float overlap = std::min(a.firstEnd, b.firstEnd) - std::max(a.firstStart, b.firstStart);
        EXPECT_LE(overlap, 1e-5f) << i << " and " << j;
      }
    }
  }

  // The score reads the result: every bar holds the melody in staff 0 voice
  // 0, the bass in staff 1 voice 0, and no other voice.
  static void ExpectScoreOfTwoVoices(const TimeSignatureValue& signature, uint32_t bars)
  {
    MetricNode tree;
    BuildMetricalTree(tree, signature, 32);
    // The tree is needed only while the bars are rebuilt, so it can be released before they are
    // read.
    for (uint32_t bar = 0; bar < bars; ++bar) GetScoreModel().RebuildBar(bar, signature, tree);
    ReleaseMetricalTree(tree);
    ASSERT_GE(GetScoreModel().BarCount(), bars);
    for (uint32_t bar = 0; bar < bars; ++bar) {
      const ScoreBar& scored = GetScoreModel().Bar(bar);
      for (uint8_t staff = 0; staff < 2; ++staff) {
        for (uint8_t voice = 0; voice < 4; ++voice) {
          EXPECT_EQ(scored.VoiceHasNotes(staff, voice), voice == 0) << "bar " << bar << " staff " << int{staff};
        }
      }
    }
  }

  static TranscriptionSettings Settings()
  {
    TranscriptionSettings settings;
    settings.passMode = 0;
    settings.staffMode = 2;
    return settings;
  }

  std::vector<Generated> generated_;
};

TEST_F(TranscriptionEndToEndTest, TwoLinesInFourFourWithATriplet)
{
  SetRegularBars(0, 4, 2.0f);
  std::vector<float> melody;
  for (int k = 0; k < 32; ++k) {
    const float t = 0.25f * static_cast<float>(k);
    // The beat from 3.0 to 3.5 gets three notes 1/6 s apart in place of two eighths, which is why
    // 3.25 is skipped. The float comparisons are exact because multiples of 0.25 have no rounding.
    if (t == 3.0f) {
      melody.insert(melody.end(), {3.0f, 3.0f + 0.5f / 3.0f, 3.0f + 1.0f / 3.0f});
    } else if (t != 3.25f) {
      melody.push_back(t);
    }
  }
  const auto triplet = std::find(melody.begin(), melody.end(), 3.0f) - melody.begin();
  const size_t first = static_cast<size_t>(triplet);
  // The flags reach one note past the group: the note at 3.5 carries kTripletMember alone.
  AddLine(melody, 8.0f, {72, 74, 76, 77, 79, 77, 76, 74}, 0,
          {{first, kTripletMember | kTripletPlaced}, {first + 1, kTripletPlaced}, {first + 2, kTripletPlaced},
           {first + 3, kTripletMember}});
  std::vector<float> bass;
  for (int k = 0; k < 8; ++k) bass.push_back(static_cast<float>(k));
  AddLine(bass, 8.0f, {40, 43, 45, 48}, 1);

  // 32 eighths less 2 plus 3 make 33 melody notes, and the bass adds 8.
  ASSERT_EQ(generated_.size(), 41u);
  TranscribeEndToEnd(Settings(), 1, 2);
  ExpectTranscribed({3.0f + 0.5f / 3.0f, 3.0f + 1.0f / 3.0f});
  ExpectScoreOfTwoVoices(TimeSignatureValue::Create(4, 4), 4);
}

TEST_F(TranscriptionEndToEndTest, TwoLinesInSixEightWithADuplet)
{
  SetTimeSignature(6, 8);
  SetRegularBars(0, 4, 1.5f);
  std::vector<float> melody;
  for (int k = 0; k < 24; ++k) {
    const float t = 0.25f * static_cast<float>(k);
    // The dotted beat from 2.25 to 3.0 gets two notes 0.375 s apart in place of three eighths, so
    // 2.5 and 2.75 are left out.
    if (t == 2.25f) {
      melody.insert(melody.end(), {2.25f, 2.625f});
    } else if (t != 2.5f && t != 2.75f) {
      melody.push_back(t);
    }
  }
  const size_t first = static_cast<size_t>(std::find(melody.begin(), melody.end(), 2.25f) - melody.begin());
  AddLine(melody, 6.0f, {72, 74, 76, 77, 79, 77}, 0,
          {{first, kTripletMember | kTripletPlaced}, {first + 1, kTripletPlaced}, {first + 2, kTripletMember}});
  std::vector<float> bass;
  for (int k = 0; k < 8; ++k) bass.push_back(0.75f * static_cast<float>(k));
  AddLine(bass, 6.0f, {40, 43, 45, 48}, 1);

  // 24 eighths less 3 plus 2 make 23 melody notes, and the bass adds 8.
  ASSERT_EQ(generated_.size(), 31u);
  TranscribeEndToEnd(Settings(), 1, 2);
  // Only the second note of the duplet lies off the grid; the first stays at 2.25.
  ExpectTranscribed({2.625f});
  ExpectScoreOfTwoVoices(TimeSignatureValue::Create(6, 8), 4);
}

}  // namespace
