// Saving and opening Rip files against the goal: a 5-minute Rip of 5,000
// notes with 8 to 20 harmonics at 44.1 kHz (about 100 MB) is saved and
// opened each in under 0.3 s, or within 3 times the copy of a file of the
// same size (read, write, one fsync) in the same run, whichever is larger.
// Also the open of a Rip whose groups nest 4,000 deep, which must not grow
// with the square of the groups.
//
//   rip_file [folder]    the files go to the folder (default: the current
//                        one); it should be on the disk the program uses.
// Build it in a Release configuration for figures worth comparing.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "document/harmonic_record.h"
#include "document/note_group_record.h"
#include "document/rip_file.h"
#include "document/track_store.h"
#include "platform/alerts.h"
#include "platform/folders.h"
#include "platform/text16.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kSecondsPerFrame = 512.0 / kSampleRate;
constexpr double kRipSeconds = 300.0;
constexpr int32_t kNotes = 5000;
constexpr int32_t kChainGroups = 4000;
constexpr double kGoalSeconds = 0.3;
constexpr double kGoalCopyFactor = 3.0;

class QuietAlerts : public AlertBackend {
 public:
  int RunModal(const AlertRequest& request) override
  {
    std::fprintf(stderr, "message: %s\n", U16ToUtf8(request.message).c_str());
    return static_cast<int>(request.buttons.size()) - 1;
  }
  void Bell() override {}
  void BringApplicationToFront() override {}
};

// A home of its own, so that the program's folders are the benchmark's.
void PrepareFolders(const std::filesystem::path& root)
{
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
  InitBaseFolders();
  Text16 shared[kPathCapacity];
  SharedFolderPath(shared, nullptr);
  std::filesystem::create_directories(Text16ToUtf8(shared));
  static QuietAlerts alerts;
  InstallAlertBackend(&alerts);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Work>
double Timed(Work work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  return SecondsSince(start);
}

int32_t NewTrack()
{
  const int32_t t = trackStore().count;
  if (WVAddTrack(static_cast<uint32_t>(t), 1, 0, 1, 1, 0) != t) {
    std::fprintf(stderr, "no track\n");
    std::exit(1);
  }
  TrackRecord& track = trackStore().records[t];
  track.secondsPerFrame = kSecondsPerFrame;
  track.frameLength = 1024;
  track.frameLengthCopy = 1024;
  track.frameCount = static_cast<int32_t>(kRipSeconds / kSecondsPerFrame);
  track.waveFormat = {1, 2, static_cast<uint32_t>(kSampleRate), static_cast<uint32_t>(kSampleRate) * 4, 4, 16, 0, 0};
  return t;
}

// A note of analysed content such as ripping makes: a gliding fundamental,
// a slowly moving pan, harmonics of one layer (a quarter of them two) with
// decaying amplitudes, phases and frequencies for every frame.
void AddRippedNote(int32_t t, std::mt19937& random)
{
  TrackRecord& track = trackStore().records[t];
  const int32_t frames = 30 + static_cast<int32_t>(random() % 160);
  const int32_t first = static_cast<int32_t>(random() % static_cast<uint32_t>(track.frameCount - frames));
  const int32_t harmonics = 8 + static_cast<int32_t>(random() % 13);
  uint8_t layers[kMaxHarmonics] = {};
  for (int32_t h = 0; h < harmonics; ++h) layers[h] = random() % 4 == 0 ? 2 : 1;
  auto record = std::make_unique<HarmonicRecord>();
  record->firstFrame = first;
  record->endFrame = first + frames;
  if (!AllocateNoteArrays(*record, frames, harmonics, layers)) std::exit(1);
  record->harmonicCount = static_cast<uint8_t>(harmonics);
  const float fundamental = 80.0f + static_cast<float>(random() % 800);
  int16_t pan = static_cast<int16_t>(static_cast<int32_t>(random() % 20000) - 10000);
  for (int32_t f = 0; f < frames; ++f) {
    record->fundamental[static_cast<size_t>(f)] = fundamental * (1.0f + 0.0005f * static_cast<float>(f % 17));
    record->referenceFundamental[static_cast<size_t>(f)] = fundamental;
    if (random() % 8 == 0) pan = static_cast<int16_t>(pan + static_cast<int32_t>(random() % 201) - 100);
    record->pan[static_cast<size_t>(f)] = pan;
  }
  for (int32_t h = 0; h < harmonics; ++h) {
    HarmonicLayers& harmonic = *record->harmonics[h];
    harmonic.multiple = static_cast<uint8_t>(h + 1);
    for (int32_t l = 0; l < layers[h]; ++l) {
      for (int32_t f = 0; f < frames; ++f) {
        harmonic.amplitudes[l * frames + f] = static_cast<uint16_t>((20000 / (h + 1)) * (frames - f) / frames);
        harmonic.phases[l * frames + f] = static_cast<uint32_t>(random());
        harmonic.frequencies[l * frames + f] = record->fundamental[static_cast<size_t>(f)] * static_cast<float>(h + 1);
      }
    }
  }
  record->candidates[0].instrument = 0;
  record->noteId = TakeNoteId();
  if (!WVAddNote(static_cast<uint32_t>(t), 0)) std::exit(1);
  NoteArray& notes = track.noteArrays[0];
  NoteRecord& note = notes.notes[notes.count - 1];
  note.start = note.firstStart = note.unstretchedStart = static_cast<float>(first * kSecondsPerFrame);
  note.end = note.firstEnd = note.unstretchedEnd = static_cast<float>((first + frames) * kSecondsPerFrame);
  note.frequency = fundamental;
  note.pitch = 60.0f;
  note.analysisCount = 1;
  note.analysis = std::move(record);
}

// A track of one note inside groups that nest kChainGroups deep.
void AddGroupChain(int32_t t)
{
  TrackRecord& track = trackStore().records[t];
  if (!WVAddNote(static_cast<uint32_t>(t), 0)) std::exit(1);
  NoteRecord& note = track.noteArrays[0].notes[0];
  note.analysisCount = 1;
  note.groupId = kChainGroups;
  std::unique_ptr<NoteGroupRecord>* tail = &track.noteGroups;
  for (int32_t k = 1; k <= kChainGroups; ++k) {
    *tail = std::make_unique<NoteGroupRecord>();
    (*tail)->id = k;
    (*tail)->parent = k - 1;
    (*tail)->items = {k < kChainGroups ? static_cast<uint32_t>(k + 1) | kNestedGroupItem : 0u};
    tail = &(*tail)->next;
  }
}

// A copy as cp makes it: read and write in 1 MiB pieces, one fsync.
bool CopyFile(const std::string& from, const std::string& to)
{
  const int source = open(from.c_str(), O_RDONLY);
  const int target = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(1 << 20);
  bool copied = source >= 0 && target >= 0;
  for (ssize_t got = 0; copied && (got = read(source, buffer.data(), buffer.size())) > 0;) {
    copied = write(target, buffer.data(), static_cast<size_t>(got)) == got;
  }
  copied = copied && fsync(target) == 0;
  if (source >= 0) close(source);
  if (target >= 0) close(target);
  return copied;
}

std::vector<Text16> PathOf(const std::filesystem::path& path)
{
  std::vector<Text16> text(kPathCapacity);
  Text16FromUtf8(text.data(), text.size(), path.string());
  return text;
}

const char* Verdict(double seconds, double goal) { return seconds <= goal ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv)
{
  const std::filesystem::path folder = std::filesystem::absolute(argc > 1 ? argv[1] : ".");
  std::string pattern = (folder / "rip-file-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("rip_file: the folder");
    return 1;
  }
  const std::filesystem::path root = pattern;
  PrepareFolders(root);

  std::mt19937 random(75);
  const int32_t rip = NewTrack();
  for (int32_t i = 0; i < kNotes; ++i) AddRippedNote(rip, random);
  const auto ripPath = PathOf(root / "bench.rip");
  bool saved = false;
  const double save = Timed([&] { saved = SaveRipFile(ripPath.data(), true, false, false, rip, false); });
  const uintmax_t size = std::filesystem::file_size(root / "bench.rip");
  const double copy = Timed([&] { saved = CopyFile(root / "bench.rip", root / "copy.rip") && saved; });
  WVRemoveAllTracks(1, 0);
  int32_t opened = -1;
  const double load = Timed([&] { opened = OpenRipFile(ripPath.data(), false, true, false, true, -1, -1, false); });
  const bool whole = opened == 0 && trackStore().records[0].noteArrays[0].count == kNotes;
  WVRemoveAllTracks(1, 0);

  const int32_t chain = NewTrack();
  AddGroupChain(chain);
  const auto chainPath = PathOf(root / "chain.rip");
  const bool chainSaved = SaveRipFile(chainPath.data(), true, false, false, chain, false);
  const uintmax_t chainSize = std::filesystem::file_size(root / "chain.rip");
  WVRemoveAllTracks(1, 0);
  int32_t chainOpened = -1;
  const double chainLoad =
      Timed([&] { chainOpened = OpenRipFile(chainPath.data(), false, true, false, true, -1, -1, false); });
  WVRemoveAllTracks(1, 0);
  std::filesystem::remove_all(root);

  if (!saved || !whole || !chainSaved || chainOpened != 0) {
    std::fprintf(stderr, "rip_file: a save, copy or open failed\n");
    return 1;
  }
  const double goal = std::max(kGoalSeconds, kGoalCopyFactor * copy);
  std::printf("Rip of %d notes, %.1f MB, in %s\n", kNotes, static_cast<double>(size) / 1e6, folder.c_str());
  std::printf("  copy  %.3f s (read, write, one fsync)\n", copy);
  std::printf("  save  %.3f s   goal %.3f s: %s\n", save, goal, Verdict(save, goal));
  std::printf("  open  %.3f s   goal %.3f s: %s\n", load, goal, Verdict(load, goal));
  std::printf("Rip of %d nested groups, %.1f KB\n", kChainGroups, static_cast<double>(chainSize) / 1e3);
  std::printf("  open  %.3f s\n", chainLoad);
  return 0;
}
