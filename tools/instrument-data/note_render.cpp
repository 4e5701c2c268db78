/*
 * Plays notes on one FluidSynth instance, kept for the renderer's lifetime, and stores the sound
 * as WAVE files. Both render methods select programs, create the file, send key events and pull
 * samples through RenderFrames, then silence the voices and finish the file. Time passes only as
 * frames are pulled, so the place of a key event in the file depends on how many frames were
 * rendered before it.
 */
#include "note_render.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/codec_wave_writer.h"
#include "platform/text16.h"

namespace {

constexpr int32_t kRenderBlockFrames = 4096;

// Rounds to the nearest frame: 0.8 seconds gives 35280 frames at 44,100 Hz.
int32_t SecondsToFrames(double seconds)
{
  return static_cast<int32_t>(std::lround(seconds * kRenderSampleRate));
}

// The synthesizer's own log would mix with the tool's report; its errors
// show up as failed calls anyway.
void SilenceSynthLog()
{
  for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) {
    fluid_set_log_function(level, nullptr, nullptr);
  }
}

// Works in blocks of at most 4096 frames, so 10000 frames come out as 4096, 4096 and 1808. A count
// of zero or below renders nothing and succeeds, which RenderSequence relies on.
bool RenderFrames(fluid_synth_t* synth, int32_t frames, DecodedWaveFile& file)
{
  std::vector<int16_t> block(static_cast<size_t>(kRenderBlockFrames) * 2);
  while (frames > 0) {
    const int32_t count = std::min(frames, kRenderBlockFrames);
    // Both channels go into the same buffer, at offsets 0 and 1 with a stride of 2, which
    // interleaves left and right. A frame is therefore two 16-bit samples, the 4 bytes counted in
    // the append below.
    if (fluid_synth_write_s16(synth, count, block.data(), 0, 2, block.data(), 1, 2) != FLUID_OK) return false;
    if (!file.Append(block.data(), static_cast<size_t>(count) * 4)) return false;
    frames -= count;
  }
  return true;
}

// Renders every voice away, so that the next render starts from silence.
void SilenceAllVoices(fluid_synth_t* synth)
{
  fluid_synth_all_sounds_off(synth, -1);
  // The voices end within the next block.
  std::vector<int16_t> flush(2 * 64);
  fluid_synth_write_s16(synth, 64, flush.data(), 0, 2, flush.data(), 1, 2);
}

}  // namespace

NoteRenderer::NoteRenderer(const std::string& soundfontPath)
{
  SilenceSynthLog();
  settings_ = new_fluid_settings();
  // Any early return leaves soundfont_ at -1, so Ready() stays false and both render methods
  // refuse to work.
  if (settings_ == nullptr) return;
  fluid_settings_setnum(settings_, "synth.sample-rate", kRenderSampleRate);
  fluid_settings_setint(settings_, "synth.reverb.active", 0);
  fluid_settings_setint(settings_, "synth.chorus.active", 0);
  fluid_settings_setint(settings_, "synth.cpu-cores", 1);
  synth_ = new_fluid_synth(settings_);
  if (synth_ == nullptr) return;
  const int id = fluid_synth_sfload(synth_, soundfontPath.c_str(), 1);
  if (id != FLUID_FAILED) soundfont_ = id;
}

NoteRenderer::~NoteRenderer()
{
  // The synthesizer uses the settings it was created from, so it has to go first.
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
}

bool NoteRenderer::Render(const NoteRequest& note, const std::string& wavePath)
{
  if (!Ready()) return false;
  constexpr int kChannel = 0;
  // FluidSynth counts programs from 0, so program 1 is passed as 0. A missing program fails here,
  // before the file is created.
  if (fluid_synth_program_select(synth_, kChannel, static_cast<unsigned>(soundfont_), 0,
                                 static_cast<unsigned>(note.program - 1)) != FLUID_OK) {
    return false;
  }
  Text16 path[kPathCapacity] = {};
  Text16FromFileName(path, kPathCapacity, wavePath);
  DecodedWaveFile file;
  if (!file.Create(path)) return false;
  bool written = fluid_synth_noteon(synth_, kChannel, note.pitch, note.velocity) == FLUID_OK &&
                 RenderFrames(synth_, SecondsToFrames(note.heldSeconds), file);
  // Key-up and silencing run even after a failed write, so that the note does not sound into the
  // next render.
  fluid_synth_noteoff(synth_, kChannel, note.pitch);
  written = written && RenderFrames(synth_, SecondsToFrames(note.releaseSeconds), file);
  SilenceAllVoices(synth_);
  return written && file.Finish(2, kRenderSampleRate, 16);
}

bool NoteRenderer::RenderSequence(const std::vector<SequenceNote>& notes, double seconds, const std::string& wavePath)
{
  if (!Ready()) return false;
  struct KeyEvent {
    int32_t frame;
    bool down;
    const SequenceNote* note;
  };
  std::vector<KeyEvent> events;
  for (const SequenceNote& note : notes) {
    // All programs are selected before the first key goes down. Notes that share a channel must
    // therefore share a program, or the last one selected would play them all.
    if (fluid_synth_program_select(synth_, note.channel, static_cast<unsigned>(soundfont_), 0,
                                   static_cast<unsigned>(note.program - 1)) != FLUID_OK) {
      return false;
    }
    events.push_back({SecondsToFrames(note.start), true, &note});
    events.push_back({SecondsToFrames(note.end), false, &note});
  }
  // Key-ups before key-downs at the same frame: a repeated key sounds again.
  std::stable_sort(events.begin(), events.end(), [](const KeyEvent& a, const KeyEvent& b) {
    return a.frame != b.frame ? a.frame < b.frame : (!a.down && b.down);
  });
  Text16 path[kPathCapacity] = {};
  Text16FromFileName(path, kPathCapacity, wavePath);
  DecodedWaveFile file;
  if (!file.Create(path)) return false;
  bool written = true;
  int32_t frame = 0;
  for (const KeyEvent& event : events) {
    // Renders only the stretch since the previous event; events at the same frame add nothing
    // between them.
    written = written && RenderFrames(synth_, event.frame - frame, file);
    // Keeps the position from falling below 0 when a note starts before time zero; such an event
    // takes place at the start of the file.
    frame = std::max(frame, event.frame);
    const SequenceNote& note = *event.note;
    if (event.down) {
      written = written && fluid_synth_noteon(synth_, note.channel, note.pitch, note.velocity) == FLUID_OK;
    } else {
      fluid_synth_noteoff(synth_, note.channel, note.pitch);
    }
  }
  // Fills up to the full length: with the last event at 2 seconds and a length of 3, another 44100
  // frames. If the length ends before the last event, nothing is added and the file runs to that
  // event.
  written = written && RenderFrames(synth_, SecondsToFrames(seconds) - frame, file);
  SilenceAllVoices(synth_);
  return written && file.Finish(2, kRenderSampleRate, 16);
}
