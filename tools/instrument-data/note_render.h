// Renders single General-MIDI notes to WAVE files with a software
// synthesizer: one synthesizer at 44,100 Hz with reverb and chorus off and
// one soundfont loaded once. The same soundfont and the same calls in the
// same order give the same samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

inline constexpr uint32_t kRenderSampleRate = 44100;

// One note of a piece: its program on its own channel, its key and velocity,
// pressed at `start` and released at `end` (seconds).
struct SequenceNote {
  int32_t program = 1;
  int32_t channel = 0;  // 0-15, never 9 (the drum channel) for pitched programs
  int32_t pitch = 60;
  int32_t velocity = 100;
  double start = 0.0;
  double end = 1.0;
};

struct NoteRequest {
  int32_t program = 1;  // General MIDI, counted from 1, bank 0
  int32_t pitch = 60;
  int32_t velocity = 100;
  double heldSeconds = 1.0;
  double releaseSeconds = 0.5;
};

class NoteRenderer {
 public:
  // Loads the soundfont; Ready() tells whether that worked.
  explicit NoteRenderer(const std::string& soundfontPath);
  ~NoteRenderer();
  NoteRenderer(const NoteRenderer&) = delete;
  NoteRenderer& operator=(const NoteRenderer&) = delete;

  bool Ready() const { return soundfont_ >= 0; }

  // Selects the program, plays the note for the held length, releases it
  // and renders the release, then silences every voice. Writes a 16-bit
  // stereo WAVE; false (and no file) when the program is missing from the
  // soundfont or the file cannot be written.
  bool Render(const NoteRequest& note, const std::string& wavePath);

  // Plays a piece as a MIDI file would: each channel takes the program of
  // its notes, every key goes down and up at its note's times, and the
  // whole `seconds` are rendered (the releases after the last key-up
  // included), then every voice is silenced. Writes a 16-bit stereo WAVE;
  // false (and no file) as Render.
  bool RenderSequence(const std::vector<SequenceNote>& notes, double seconds, const std::string& wavePath);

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  int soundfont_ = -1;
};
