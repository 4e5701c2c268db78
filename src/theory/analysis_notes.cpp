/*
 * Copies the note facts the analysis needs out of the document once, so that a run works on its
 * own list and its own marks.
 */
#include "theory/analysis_notes.h"

#include "document/note_accessors.h"
#include "document/note_record.h"
#include "theory/notation_refs.h"
#include "theory/pitch_classes.h"

AnalysisNote ReadAnalysisNote(uint32_t index)
{
  AnalysisNote facts;
  NoteRecord* note = ScoreNote(index);
  // The defaults have takesPart false, and ReadAnalysisNotes keeps such an entry, so list
  // positions stay equal to note indices.
  if (note == nullptr) return facts;
  facts.start = note->firstStart;
  facts.end = note->firstEnd;
  facts.pitch = note->pitch;
  facts.rounded = RoundedPitch(note->pitch);
  facts.count = note->renderWord;
  facts.takesPart = IsNoteInstrumentEnabled(*note, -1);
  facts.percussion = IsPercussionNote(*note);
  return facts;
}

std::vector<AnalysisNote> ReadAnalysisNotes()
{
  std::vector<AnalysisNote> notes(ScoreNoteCount());
  for (uint32_t i = 0; i < notes.size(); ++i) notes[i] = ReadAnalysisNote(i);
  return notes;
}

AnalysisMarks FreshAnalysisMarks(const std::vector<AnalysisNote>& notes)
{
  AnalysisMarks marks(notes.size(), 0);
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].takesPart && notes[i].percussion) marks[i] = kMarkPercussion;
  }
  return marks;
}
