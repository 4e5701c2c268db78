/*
 * Runs the transcription on notes ripped from a piece whose written lines are known, and checks
 * what must hold even where the ripping is inexact. The ripped notes are put on a track that
 * starts at the earliest onset, TranscribeEndToEnd works on that track, and each record is then
 * compared with the ripped and the written notes.
 */
#include <algorithm>
#include <cmath>

#include "dormant/chord_set.h"
#include "dormant/transcription_notes.h"
#include "ripped_piece.h"
#include "transcription_pipeline.h"

namespace {

using namespace dormant;

class TranscriptionRippedTest : public RippedPieceTest {};

// The line a ripped note belongs to: 0 melody, 1 bass, -1 neither (within a
// semitone of a written pitch and 0.03 s of its onset).
int LineOf(const PieceNote& note, const std::vector<PieceNote>& melody, const std::vector<PieceNote>& bass)
{
  const auto near = [&](const PieceNote& written) {
    return std::fabs(note.pitch - written.pitch) <= 1.0 && std::fabs(note.start - written.start) <= 0.03;
  };
  // The melody is tried first, so a note near both lines counts as melody.
  if (std::any_of(melody.begin(), melody.end(), near)) return 0;
  if (std::any_of(bass.begin(), bass.end(), near)) return 1;
  return -1;
}

TEST_F(TranscriptionRippedTest, RippedPieceTranscribesIntoTwoStaves)
{
  const std::vector<PieceNote> ripped = RipPiece();
  // Stops before front() is called on an empty list, and keeps the loops below from passing with
  // nothing to check.
  ASSERT_GT(ripped.size(), 20u);
  double firstOnset = ripped.front().start;
  for (const PieceNote& note : ripped) firstOnset = std::min(firstOnset, note.start);
  const int32_t track = TrackOfNotes(ripped, static_cast<float>(firstOnset), 5);

  TranscriptionSettings settings;
  settings.passMode = 0;
  settings.staffMode = 2;
  TranscribeEndToEnd(settings, 1, 2);

  const NoteArray& notes = TrackAt(track)->noteArrays[0];
  // The transcription may neither add nor remove a note.
  ASSERT_EQ(notes.count, static_cast<int32_t>(ripped.size()));
  const std::vector<PieceNote> melody = Melody();
  const std::vector<PieceNote> bass = Bass();
  for (int32_t i = 0; i < notes.count; ++i) {
    const NoteRecord& note = notes.notes[i];
    const PieceNote sounding{note.start, note.end, note.pitch};
    // The ripped values are doubles and are narrowed first, since a double such as 0.1 does not
    // equal its float. All of them are searched, so the order of the records does not matter.
    const bool kept = std::any_of(ripped.begin(), ripped.end(), [&](const PieceNote& r) {
      return static_cast<float>(r.start) == note.start && static_cast<float>(r.end) == note.end &&
             static_cast<float>(r.pitch) == note.pitch;
    });
    EXPECT_TRUE(kept) << "note " << i << " changed its sounding times or pitch";
    EXPECT_TRUE(note.voice <= 3 || note.voice == kVoiceUnvoiced || note.voice == kVoiceExcluded)
        << "note " << i << " voice " << int{note.voice};
    const int line = LineOf(sounding, melody, bass);
    // Notes that match no written one, or that got no real voice, may end on either staff.
    if (line >= 0 && note.voice <= 3) {
      EXPECT_EQ(note.staff, line) << "note " << i << " at " << note.start;
    }
    for (int32_t j = i + 1; j < notes.count; ++j) {
      const NoteRecord& other = notes.notes[j];
      if (other.staff != note.staff || other.voice != note.voice || note.voice > 3) continue;
      EXPECT_LE(std::min(note.firstEnd, other.firstEnd) - std::max(note.firstStart, other.firstStart), 1e-5f)
          << i << " and " << j;
    }
  }
}

}  // namespace
