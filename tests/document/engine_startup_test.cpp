// The engine's start and end and the document reset: the order of their
// steps as the neighbouring layers see them (recording fakes), the locks and
// tables they make, and what a reset of one track, of all tracks and of the
// working files removes and keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "document/document_reset.h"
#include "document/engine_startup.h"
#include "document/harmonic_record_pool.h"
#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/sine_table.h"
#include "document/theory_hooks.h"
#include "document/track_files.h"
#include "document/view_hooks.h"
#include "../support/document_fixture.h"
#include "undo_step_folder.h"
#include "platform/engine_locks.h"
#include "platform/rip_name_texts.h"
#include "platform/settings.h"

namespace {

// One log shared by all the fakes, in call order. It lives as long as the program, so SetUp
// empties it before each test, and a test that cares only about later steps clears it once more.
std::vector<std::string>& Calls()
{
  static std::vector<std::string> calls;
  return calls;
}

// Records a call; " [locked]" marks a call made while the DocumentLock is held.
void Record(const std::string& call) { Calls().push_back(call + (DocumentLockHeldHere() ? " [locked]" : "")); }

// Writes the arguments of a hook call the way the expected lists spell them: {true, false, false}
// becomes "(1,0,0)". The comma is added only when something already follows the opening
// parenthesis.
std::string Flags(std::initializer_list<bool> flags)
{
  std::string text = "(";
  for (const bool flag : flags) text += (text.size() > 1 ? "," : "") + std::to_string(flag);
  return text + ")";
}

// What the layers above say about the engine while a test runs.
struct EngineWorld {
  // While this is true a reset leaves out the score model, the scroll positions and the window
  // title.
  bool recording = false;
  bool loading = false;
  bool mainView = true;
  // Device counts, not indices: with 3 input devices the valid settings are 0 to 2.
  int32_t inputDevices = 0;
  int32_t midiDevices = 0;
};

// The fakes read this state when they are called, not when they are installed, so a test can
// change it at any point after SetUp.
EngineWorld& World()
{
  static EngineWorld world;
  return world;
}

// Each fake either answers from World() or logs its name with its flags. The logged texts are
// compared literally with kFullReset and the lists in the tests, so a changed text here must be
// changed there too.
void InstallRecordingFakes()
{
  document::AudioHooks& audio = document::audioHooks();
  audio.IsRecordingActive = [] { return World().recording; };
  audio.IsWaveLoadActive = [] { return World().loading; };
  audio.InputDeviceCount = [] { return World().inputDevices; };
  audio.MidiDeviceCount = [] { return World().midiDevices; };
  audio.ClearRecordingState = [] { Record("ClearRecordingState"); };
  audio.DeleteRecordingState = [](bool all, bool keepFiles, bool keepHarmonics) {
    Record("DeleteRecordingState" + Flags({all, keepFiles, keepHarmonics}));
  };
  audio.BuildCaptureFormatTable = [] { Record("BuildCaptureFormatTable"); };
  audio.ToggleRecording = [](bool cancel) { Record("ToggleRecording" + Flags({cancel})); };
  audio.StopWavePlayback = [](bool moveCursor) { Record("StopWavePlayback" + Flags({moveCursor})); };
  audio.DeleteTempPlaybackFiles = [] { Record("DeleteTempPlaybackFiles"); };

  document::NotesHooks& notes = document::notesHooks();
  notes.LoadInstrumentModels = [](const Text16* path) {
    // Only whether a path was given is logged; the engine start is expected to pass null.
    Record(path == nullptr ? "LoadInstrumentModels(null)" : "LoadInstrumentModels(path)");
  };
  notes.ReadInstrumentList = [] { Record("ReadInstrumentList"); };
  notes.WriteInstrumentModels = [] { Record("WriteInstrumentModels"); };
  notes.FreeInstrumentModels = [] { Record("FreeInstrumentModels"); };
  notes.WriteInstrumentList = [](bool freeNames) { Record("WriteInstrumentList" + Flags({freeNames})); };

  document::ViewHooks& view = document::viewHooks();
  view.MainViewCreated = [] { return World().mainView; };
  view.ResetViewAnimations = [] { Record("ResetViewAnimations"); };
  view.ClearNoteImageCache = [](int32_t key) { Record("ClearNoteImageCache(" + std::to_string(key) + ")"); };

  document::InteractionHooks& interaction = document::interactionHooks();
  view.ResetZoomHandling = [] { Record("ResetZoomHandling"); };
  view.ResetScrollPositions = [] { Record("ResetScrollPositions"); };
  view.UpdateTimeScrollBar = [] { Record("UpdateTimeScrollBar"); };
  interaction.UpdateWindowTitle = [] { Record("UpdateWindowTitle"); };
  interaction.ResetTransientEditState = [] { Record("ResetTransientEditState"); };
  interaction.CancelDrag = [] { Record("CancelDrag"); };

  document::theoryHooks().DestroyScoreModel = [] { Record("DestroyScoreModel"); };
  document::editingHooks().LeaveTransferMode = [](bool undoPreview) {
    Record("LeaveTransferMode" + Flags({undoPreview}));
  };
  document::editingHooks().ResetNoteClipboardKind = [] { Record("ResetNoteClipboardKind"); };
}

// A full reset of every track with nothing kept, nothing recorded or loaded
// and the main view present.
const std::vector<std::string> kFullReset = {
    "DeleteRecordingState(1,0,0)",
    "ResetZoomHandling",
    "DestroyScoreModel [locked]",
    "ResetScrollPositions [locked]",
    "UpdateTimeScrollBar [locked]",
    "UpdateWindowTitle [locked]",
    "LeaveTransferMode(0) [locked]",  // the selection is cleared
    "ResetTransientEditState [locked]",
    "ResetNoteClipboardKind [locked]",
    "ClearNoteImageCache(-1)",
};

// Flattens partial call lists into one, so that a test can state a sequence as kFullReset with the
// steps before and after it.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class EngineStartupTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    World() = {};
    Calls().clear();
    // InitEngine corrects these three global settings to fit the devices present, so their values
    // are kept here and put back in TearDown.
    saved_ = {RecordingDevice, MidiRecordingDevice, UseMidiRecordingDevice};
    InstallRecordingFakes();
  }

  void TearDown() override
  {
    // The tie must list the settings in the same order as the tuple saved in SetUp; the two device
    // numbers have the same type, so a swap would still compile.
    std::tie(RecordingDevice, MidiRecordingDevice, UseMidiRecordingDevice) = saved_;
    document::viewHooks() = {};
    document::theoryHooks() = {};
    // The Rips added by GiveTrackAnUndoHistory live in a global list and would otherwise be seen
    // by the next test. The path is emptied by ending its text at the first character.
    ClearRipList();
    ripList().path[0] = 0;
    DocumentTest::TearDown();
  }

  // A track with count notes whose analysis rows own harmonic arrays.
  static void AddTrackWithNotes(int32_t count)
  {
    // The track count before the append is the index of the track about to be added.
    const int32_t track = trackStore().count;
    AppendTracks(1);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper only; the
    // calling test runs on.
    ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(track), 0, static_cast<uint32_t>(count)));
    NoteArray& notes = trackStore().records[track].noteArrays[0];
    for (int32_t n = 0; n < count; ++n) {
      notes.notes[n].analysis = std::make_unique<HarmonicRecord>();
      // A frame count of -1 takes the number of frames from the record's own frame range; the 3 is
      // the number of harmonics.
      ASSERT_TRUE(AllocateNoteArrays(*notes.notes[n].analysis, -1, 3, nullptr));
      notes.notes[n].analysisCount = 1;
    }
  }

  static int32_t NoteCount(int32_t track) { return trackStore().records[track].noteArrays[0].count; }

  // Lists the track as a Rip of the RipList whose history holds a step on
  // disk; answers the Rip's key.
  static uint32_t GiveTrackAnUndoHistory(int32_t track)
  {
    ripList().entries.emplace_back();
    // The entry is set up by index, so it has to be in the list before this call; its key is read
    // only afterwards.
    InitRipListEntry(ripList().Count() - 1);
    RipListEntry& entry = ripList().entries.back();
    entry.track = track;
    PutUndoStepFile(entry.key);
    return entry.key;
  }

  // One file of every kind a reset may delete, and one it must not touch.
  void WriteWorkingFiles() const
  {
    // The first slot, one in the middle and the last one, so that a deletion loop that starts late
    // or stops early leaves a file behind.
    for (const uint32_t slot : {0u, 5u, 383u}) {
      for (const auto& [extension, number] : kWorkingFileKinds)
        WriteSharedFile(Text16ToUtf8(WVTrackTempFileName(slot, extension, number).text), "x");
    }
    WriteSharedFile("WV.wav", "x");
    WriteSharedFile("TEMP.fw", "x");
    // The name is hexadecimal: 0x180 is 384, one past the last slot 383.
    WriteSharedFile("0180.fw", "slot 384 is no track slot");
  }

  // Counts 14 when nothing was deleted: 3 slots times 4 kinds, plus WV.wav and TEMP.fw. The file
  // 0180.fw is left out of the count, and the test that needs it looks for it separately.
  int WorkingFilesLeft() const
  {
    int left = 0;
    for (const uint32_t slot : {0u, 5u, 383u}) {
      for (const auto& [extension, number] : kWorkingFileKinds)
        left += std::filesystem::exists(SharedFile(Text16ToUtf8(WVTrackTempFileName(slot, extension, number).text)));
    }
    return left + std::filesystem::exists(SharedFile("WV.wav")) + std::filesystem::exists(SharedFile("TEMP.fw"));
  }

  // Extension and number as WVTrackTempFileName takes them. Writing and counting both walk this
  // table, so a new kind changes the expected 14 by 3.
  static constexpr std::array<std::pair<const Text16*, uint8_t>, 4> kWorkingFileKinds = {
      {{u"fw", 0}, {u"fw", 1}, {u"fw", 2}, {u"ssk", 0}}};

 private:
  // RecordingDevice, MidiRecordingDevice and UseMidiRecordingDevice, in that order.
  std::tuple<int32_t, int32_t, bool> saved_;
};

// The mutex address behind each engine lock, in the order of EngineLocks(). Null means that the
// lock has not been made; equal lists from two moments mean that none was replaced.
std::vector<pthread_mutex_t*> EngineMutexes()
{
  std::vector<pthread_mutex_t*> mutexes;
  for (MutexHandle* lock : EngineLocks()) mutexes.push_back(lock->mutex.load());
  return mutexes;
}

// The recording state is cleared before the reset, and the instrument models, view animations and
// capture formats follow it. The whole order is compared, so an added, missing or moved step fails
// the test.
TEST_F(EngineStartupTest, InitEngineBringsTheEngineUpInOrder)
{
  // A track and an old Rip name are left over on purpose; without them the checks for an empty
  // document at the end would prove nothing.
  AddTrackWithNotes(2);
  Text16Copy(NewRipNameTexts[11], kText16Large, u"Old name");

  InitEngine(false);

  EXPECT_EQ(Calls(), Joined({{"ClearRecordingState"},
                             kFullReset,
                             {"LoadInstrumentModels(null)", "ReadInstrumentList", "ResetViewAnimations",
                              "BuildCaptureFormatTable"}}));
  for (pthread_mutex_t* mutex : EngineMutexes()) EXPECT_NE(mutex, nullptr);
  EXPECT_NE(SineTable(), nullptr);
  EXPECT_FLOAT_EQ(AnalysisTiming.lowerBandLimit, 20.6f);
  EXPECT_EQ(trackStore().count, 0);
  EXPECT_EQ(trackStore().current, 0);
  EXPECT_EQ(NewRipNameTexts[11][0], 0);
}

// With true the start runs the same steps without the reset part, so not even DeleteRecordingState
// is called and the two notes are still there.
TEST_F(EngineStartupTest, InitEngineKeepingTheDocumentResetsNothing)
{
  AddTrackWithNotes(2);
  InitEngine(true);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ClearRecordingState", "LoadInstrumentModels(null)",
                                                "ReadInstrumentList", "ResetViewAnimations",
                                                "BuildCaptureFormatTable"}));
  EXPECT_EQ(NoteCount(0), 2);
}

// Compares addresses rather than lock behaviour. A second start that made new mutexes would let
// one thread hold the old mutex while another takes the new one.
TEST_F(EngineStartupTest, SecondInitEngineCreatesNoLocks)
{
  InitEngine(false);
  const std::vector<pthread_mutex_t*> first = EngineMutexes();
  InitEngine(false);
  EXPECT_EQ(EngineMutexes(), first);
}

// A device number at or beyond the count falls back to 0, and one below it is kept: 7 of 3 becomes
// 0, 2 of 3 stays 2. Without MIDI devices, MIDI recording is also switched off.
TEST_F(EngineStartupTest, RecordingDeviceSettingsFollowTheDevicesPresent)
{
  struct Case {
    int32_t inputDevices, midiDevices, recordingDevice, midiDevice;
    bool useMidi;
    int32_t expectedRecording, expectedMidi;
    bool expectedUseMidi;
  };
  const Case cases[] = {
      {3, 2, 7, 1, true, 0, 1, true},   // input device 7 of three is gone
      {3, 2, 2, 2, true, 2, 0, true},   // the last input device stays; MIDI 2 of two is gone
      {0, 0, 0, 0, true, 0, 0, false},  // no MIDI device: MIDI recording off
  };
  for (const Case& c : cases) {
    World().inputDevices = c.inputDevices;
    World().midiDevices = c.midiDevices;
    RecordingDevice = c.recordingDevice;
    MidiRecordingDevice = c.midiDevice;
    UseMidiRecordingDevice = c.useMidi;
    // The document is kept, so that no case runs a reset.
    InitEngine(true);
    EXPECT_EQ(RecordingDevice, c.expectedRecording) << c.recordingDevice;
    EXPECT_EQ(MidiRecordingDevice, c.expectedMidi) << c.midiDevice;
    EXPECT_EQ(UseMidiRecordingDevice, c.expectedUseMidi) << c.midiDevices;
  }
}

TEST_F(EngineStartupTest, ResetOfOneTrackFreesOnlyItsNotes)
{
  // The tracks get 4, 5 and 6 notes, so each can be told from its neighbours by its count.
  for (int32_t t = 0; t < 3; ++t) AddTrackWithNotes(4 + t);
  trackStore().current = 2;
  Text16Copy(trackStore().records[2].name, kTrackNameCapacity, u"Third");
  const uint32_t keptHistory = GiveTrackAnUndoHistory(0);
  const uint32_t clearedHistory = GiveTrackAnUndoHistory(2);

  // The first two flags keep the working files and the harmonics, and the last argument is the
  // track, with -1 for all tracks. They reach DeleteRecordingState as (all, keepFiles,
  // keepHarmonics), here (0,1,0).
  WVResetDocument(true, false, 0, 2);

  EXPECT_EQ(trackStore().count, 3);
  EXPECT_EQ(NoteCount(0), 4);
  EXPECT_EQ(NoteCount(1), 5);
  // The track stays in the list with its name and loses only its notes, while the current track
  // goes back to 0.
  EXPECT_EQ(NoteCount(2), 0);
  EXPECT_EQ(trackStore().records[2].noteArrays[0].notes, nullptr);
  EXPECT_TRUE(Text16Equal(trackStore().records[2].name, u"Third"));
  EXPECT_EQ(trackStore().current, 0);
  EXPECT_EQ(Calls()[0], "DeleteRecordingState(0,1,0)");
  EXPECT_TRUE(UndoStepFolderHoldsFiles(keptHistory));
  EXPECT_FALSE(UndoStepFolderHoldsFiles(clearedHistory));
}

// With -1 the tracks themselves are removed, not just emptied. The pool is created first so that
// its removal can be seen.
TEST_F(EngineStartupTest, ResetOfAllTracksRemovesThemAndTheHarmonicPool)
{
  AddTrackWithNotes(3);
  AddTrackWithNotes(1);
  CreateHarmonicRecordPool();
  const uint32_t history = GiveTrackAnUndoHistory(1);

  WVResetDocument(false, false, 0, -1);

  EXPECT_EQ(Calls(), kFullReset);
  EXPECT_FALSE(UndoStepFolderHoldsFiles(history));
  EXPECT_EQ(trackStore().count, 0);
  EXPECT_EQ(trackStore().current, 0);
  EXPECT_EQ(GetHarmonicRecordPool(), nullptr);
}

// Keeping the harmonics outweighs the first flag: that flag is false, which otherwise deletes the
// working files, yet all 14 remain. The scroll, title, selection and clipboard steps drop out of
// the sequence as well.
TEST_F(EngineStartupTest, ResetKeepingHarmonicsLeavesViewUndoSelectionAndFiles)
{
  AppendTracks(1);
  WriteWorkingFiles();
  const uint32_t history = GiveTrackAnUndoHistory(0);
  WVResetDocument(false, true, 0, -1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DeleteRecordingState(1,0,1)", "ResetZoomHandling",
                                                "DestroyScoreModel [locked]", "ResetTransientEditState [locked]",
                                                "ClearNoteImageCache(-1)"}));
  EXPECT_EQ(WorkingFilesLeft(), 14);
  EXPECT_TRUE(UndoStepFolderHoldsFiles(history));
}

TEST_F(EngineStartupTest, ResetWhileRecordingKeepsTheScoreAndTheScrollPositions)
{
  World().recording = true;
  // The Rip is listed under track -1, so it belongs to no track; a reset of all tracks removes its
  // undo history all the same, even during a recording.
  const uint32_t history = GiveTrackAnUndoHistory(-1);
  WVResetDocument(true, false, 0, -1);
  for (const char* call : {"DestroyScoreModel [locked]", "ResetScrollPositions [locked]", "UpdateTimeScrollBar [locked]"})
    EXPECT_EQ(std::find(Calls().begin(), Calls().end(), call), Calls().end()) << call;
  EXPECT_FALSE(UndoStepFolderHoldsFiles(history));
}

// Only the title update depends on the main view; the scroll positions are reset without it.
TEST_F(EngineStartupTest, ResetWithoutAMainViewLeavesTheWindowAlone)
{
  World().mainView = false;
  WVResetDocument(true, false, 0, -1);
  EXPECT_EQ(std::find(Calls().begin(), Calls().end(), "UpdateWindowTitle [locked]"), Calls().end());
  EXPECT_NE(std::find(Calls().begin(), Calls().end(), "ResetScrollPositions [locked]"), Calls().end());
}

TEST_F(EngineStartupTest, WorkingFilesOfEverySlotGoUnlessKept)
{
  AppendTracks(1);  // slot 0 holds a track; slots 5 and 383 hold none
  WriteWorkingFiles();

  // The reset that keeps the files has to come first, since after a deleting one there would be
  // nothing left to keep.
  WVResetDocument(true, false, 0, -1);
  EXPECT_EQ(WorkingFilesLeft(), 14);

  WVResetDocument(false, false, 0, -1);
  EXPECT_EQ(WorkingFilesLeft(), 0);
  EXPECT_TRUE(std::filesystem::exists(SharedFile("0180.fw")));
}

TEST_F(EngineStartupTest, FrameCountersOfTheCurrentOrOfEveryTrack)
{
  AppendTracks(2);
  for (TrackRecord* record : {&trackStore().records[0], &trackStore().records[1]}) {
    record->frameCount = 90;
    record->frameTableOffset = 12;
  }
  trackStore().current = 1;
  // With false only the current track, 1, loses its counters; the 90 of track 0 must survive until
  // the call with true.
  WVClearTrackFrameCounters(false);
  EXPECT_EQ(trackStore().records[0].frameCount, 90);
  EXPECT_EQ(trackStore().records[1].frameCount, 0);
  EXPECT_EQ(trackStore().records[1].frameTableOffset, 0);
  WVClearTrackFrameCounters(true);
  EXPECT_EQ(trackStore().records[0].frameCount, 0);
  EXPECT_EQ(trackStore().records[0].frameTableOffset, 0);
}

// Playback ends before its temporary files are deleted, and both come before the reset, which
// takes all tracks but keeps the working files.
TEST_F(EngineStartupTest, ResetForOpenStopsDragAndPlaybackFirst)
{
  WriteWorkingFiles();
  EXPECT_TRUE(ResetDocumentForOpen(0, true));
  const std::vector<std::string> first(Calls().begin(), Calls().begin() + 4);
  EXPECT_EQ(first, (std::vector<std::string>{"CancelDrag", "StopWavePlayback(1)", "DeleteTempPlaybackFiles",
                                             "DeleteRecordingState(1,1,0)"}));
  EXPECT_EQ(WorkingFilesLeft(), 14);
}

// The shut-down sequence resets the document, writes the settings and then
// ends the engine; the settings writes touch none of these hooks.
TEST_F(EngineStartupTest, ShutDownEndsRecordingSavesTheRipListAndFreesTheTables)
{
  InitEngine(false);
  World().recording = true;
  // Drops the calls of the start, so the log holds the shut-down alone.
  Calls().clear();

  WVResetDocument(false, false, 0, -1);
  // EngineShutdown runs a reset of its own, which is why the expected list holds that sequence
  // twice. The fake ToggleRecording only logs, so World() still says recording and the second
  // reset leaves out the same steps as the first.
  EngineShutdown();

  World().recording = false;
  std::vector<std::string> recordingReset = kFullReset;
  // Removes entries 2 to 5, from DestroyScoreModel to UpdateWindowTitle. The range counts
  // positions in kFullReset, so a step added there may shift it.
  recordingReset.erase(recordingReset.begin() + 2, recordingReset.begin() + 6);  // no score or view reset while recording
  EXPECT_EQ(Calls(), Joined({recordingReset,
                             {"ResetViewAnimations", "ToggleRecording(1)"},
                             recordingReset,
                             {"WriteInstrumentModels", "FreeInstrumentModels", "WriteInstrumentList(1)"}}));
  EXPECT_EQ(SineTable(), nullptr);
  Text16 riplist[kPathCapacity];
  EXPECT_TRUE(std::filesystem::exists(Text16ToUtf8(DefaultRipListPath(riplist))));
  // The sine table is shared by the whole program and the shut-down has freed it; it is built
  // again for the tests that run after this one.
  BuildSineTable();
}

}  // namespace
