#pragma once
// The document values that live beside the track store: what the trailer
// of a Rip file keeps (the wave reader's state and format, values only
// files keep, the tempo and the note-building value) and the view state
// that Rip files and undo steps record. The document layer owns the one
// instance; the audio and view layers fill in their live values through
// their hooks before a save (AudioHooks::CaptureDocumentState,
// InteractionHooks::CaptureViewState) and take the stored ones back after
// an open (AudioHooks::RestoreDocumentState).
//
// Changed on the main task under the DocumentLock, like the tracks.

#include <cstdint>

#include "document/pcm_wave_format.h"
#include "platform/text16.h"

inline constexpr int32_t kWaveReaderStateValues = 6;
inline constexpr int32_t kDocumentTitleCapacity = 256;

// The view's state as undo steps and Rip files record it, and the view's
// remembered notes.
struct DocumentViewState {
  int32_t playbackMode = 2;
  int32_t scaleMode = 0x20;
  int32_t viewMode = 4;
  int32_t horizontalPosition = 0;  // pixels, truncated
  int32_t viewValue = 0;           // the second scroll value of the view
  float zoom = 4.0f;               // horizontal zoom factor
  // The view's two remembered notes of the current track (-1 none): the
  // note under the pointer and the anchor note of a drag. They live here so
  // that the note table's renumbering keeps them naming the same notes;
  // neither Rip files nor undo steps store them.
  int32_t pointerNote = -1;
  int32_t anchorNote = -1;
};

// The values a Rip file's trailer keeps and restores.
struct DocumentFileValues {
  uint8_t documentFlag = 0;  // a flag that only files and the document reset touch
  // The wave reader's read positions, running totals of posted samples and
  // bytes and per-block counter, with one value that only files keep.
  int32_t waveReaderState[kWaveReaderStateValues] = {};
  float keptFloat = 0.0f;  // values only files keep, stored back as read
  int32_t keptInts[4] = {};
  bool hasWaveFormat = true;  // whether CurrentWaveFormat names a record
  PcmWaveFormat waveFormat{1, 0, 0, 0, 0, 0, 0, 0};
  int32_t tempo = 120;
  float buildValue = 0.0f;  // set by note building, kept by undo steps
};

struct DocumentState {
  DocumentFileValues fileValues;
  DocumentViewState view;
  Text16 path[kPathCapacity] = {};            // the whole document's file, empty when never saved
  Text16 title[kDocumentTitleCapacity] = {};  // the document's file name without extension
};

// The one instance; created on first use.
DocumentState& documentState();
