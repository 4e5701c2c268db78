#pragma once
// Calls from the document layer up into the audio layer (src/audio/).
// Installed when the program starts; until then, and in tests, the defaults
// answer as an idle engine with no wave being read.

#include <cstdint>

#include "platform/text16.h"

struct DocumentState;
struct NoteList;

namespace document {

struct AudioHooks {
  // Whether a recording is running (the engine's recording flag).
  bool (*IsRecordingActive)() = []() -> bool { return false; };
  // Bits per sample of the wave being read (CurrentWaveFormat); 0 for none.
  int32_t (*CurrentWaveBitsPerSample)() = []() -> int32_t { return 0; };
  // The channel buffers of the wave being read: 1 for a mono analysis, 3
  // for a stereo one (mix, left, right).
  int32_t (*ChannelBufferCount)() = []() -> int32_t { return 1; };

  // Writes a WAVE copy of an audio file of another format to wavePath with
  // the decoder its extension names: ".mp3" MP3, ".flac" FLAC, ".oga" Ogg
  // FLAC, ".ogg" Ogg Vorbis, ".aiff" and ".aif" the platform conversion.
  // False for any other extension or when the decoder failed (having shown
  // its own message).
  bool (*ConvertToWave)(const Text16* audioPath, const Text16* extension, const Text16* wavePath) =
      [](const Text16*, const Text16*, const Text16*) -> bool { return false; };
  // Opening audio in the application itself (the Option key held while it
  // was dropped or chosen):
  // the decode time range back to the whole file (-1, -1);
  void (*ResetDecodeTimeRange)() = [] {};
  // the import check before a file is analysed (recording's
  // PrepareRipForImport); false refuses, having said why;
  bool (*PrepareRipForImport)(const Text16* path) = [](const Text16*) -> bool { return true; };
  // opens a WAVE file for analysis into the current track and starts
  // reading it (WVOpenWaveFile); false when refused, having said why;
  bool (*OpenWaveFile)(const Text16* path) = [](const Text16*) -> bool { return false; };
  // converts an AIFF file and opens the result (ImportAiff);
  void (*ImportAiff)(const Text16* path) = [](const Text16*) {};
  // decodes an MP3 (type 1700), FLAC (1705), Ogg Vorbis (1706) or Ogg FLAC
  // (1707) file between start and end (seconds, -1 each for the whole file)
  // into a temporary wave and opens that (DecodeToTempWave).
  void (*DecodeToTempWave)(const Text16* path, int32_t type, float start, float end) =
      [](const Text16*, int32_t, float, float) {};

  // Rip files:
  // whether the engine is busy recording, loading a wave file or finishing
  // one (saves and opens are refused then);
  bool (*IsEngineBusy)() = []() -> bool { return false; };
  // whether a wave is playing (an open then leaves stale phases alone);
  bool (*IsWavePlaying)() = []() -> bool { return false; };
  // forgets the recorded length after a Rip was opened;
  void (*ResetRecordedLength)() = [] {};
  // before a save: writes the wave reader's live state and the current wave
  // format into the document state;
  void (*CaptureDocumentState)(DocumentState& state) = [](DocumentState&) {};
  // after an open: takes the reader state and wave format read back.
  void (*RestoreDocumentState)(const DocumentState& state) = [](const DocumentState&) {};

  // Whether an opened wave file is being read (the engine's load flag).
  bool (*IsWaveLoadActive)() = []() -> bool { return false; };
  // At engine start: clears the recording state (capture pointers and
  // counters).
  void (*ClearRecordingState)() = [] {};
  // Releases the reading and recording buffers and deletes the raw audio of
  // every track or of the current one, unless a keep flag is set.
  void (*DeleteRecordingState)(bool allTracks, bool keepWorkingFiles, bool keepHarmonics) = [](bool, bool, bool) {};
  // The recording input devices and the MIDI input devices.
  int32_t (*InputDeviceCount)() = []() -> int32_t { return 0; };
  int32_t (*MidiDeviceCount)() = []() -> int32_t { return 0; };
  // Builds the table of capture formats the input devices offer.
  void (*BuildCaptureFormatTable)() = [] {};
  // Starts a recording, or with cancel ends the running one.
  void (*ToggleRecording)(bool cancel) = [](bool) {};
  // Stops wave playback at once; ends a temporary-file playback.
  void (*StopWavePlayback)(bool moveCursor) = [](bool) {};
  // Starts playing a note list (a copy the document keeps until the next
  // list is played); false when it did not start.
  bool (*StartListPlayback)(const NoteList& list) = [](const NoteList&) -> bool { return false; };
  // Whether any wave playback runs.
  bool (*IsWavePlaybackActive)() = []() -> bool { return false; };
  void (*DeleteTempPlaybackFiles)() = [] {};
  // Makes the playback follow a changed playback mode.
  void (*RefreshPlayback)() = [] {};
  // The sample rate that notes are rendered at (the playback format's;
  // 48000 until one is set).
  int32_t (*RenderSampleRate)() = []() -> int32_t { return 48000; };
  // The length value of the audio being recorded or loaded, which undo
  // steps keep and restore.
  int32_t (*LoadedLength)() = []() -> int32_t { return 0; };
  void (*SetLoadedLength)(int32_t length) = [](int32_t) {};
};

inline AudioHooks& audioHooks()
{
  static AudioHooks hooks;
  return hooks;
}

}  // namespace document
