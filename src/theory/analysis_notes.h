#pragma once
// The current track's notes as the chord and melodic-line analysis reads
// them, and the per-note working marks of one analysis run. The notes' own
// records are never marked.
//
// Concurrency: the caller holds the document.

#include <cstdint>
#include <vector>

// What the analysis needs of one note, read once per run.
struct AnalysisNote {
  float start = 0.0f;  // the note's first time pair
  float end = 0.0f;
  float pitch = 0.0f;
  int32_t rounded = 0;   // RoundedPitch of pitch
  uint32_t count = 0;    // the unsigned field after the pitch; 0 = none
  bool takesPart = false;  // its instrument is enabled
  bool percussion = false;

  float Duration() const { return end - start; }
};

// The note of the current track at index; a note that does not exist (a
// stale index) reads as one that takes no part.
AnalysisNote ReadAnalysisNote(uint32_t index);

// Every note of the current track, in index order.
std::vector<AnalysisNote> ReadAnalysisNotes();

// Working marks of one run, one byte per note.
inline constexpr uint8_t kMarkUsed = 0x01;        // taken by a chord slot
inline constexpr uint8_t kMarkPercussion = 0x02;
inline constexpr uint8_t kMarkSteps12 = 0x04;     // linked by 1 to 2 semitones
inline constexpr uint8_t kMarkSteps34 = 0x08;     // by 3 to 4
inline constexpr uint8_t kMarkSteps59 = 0x10;     // by 5 to 9
inline constexpr uint8_t kLineMarks = kMarkSteps12 | kMarkSteps34 | kMarkSteps59;

using AnalysisMarks = std::vector<uint8_t>;

// Marks as every run starts them: only the percussion notes that take part
// are marked.
AnalysisMarks FreshAnalysisMarks(const std::vector<AnalysisNote>& notes);
