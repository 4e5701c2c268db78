// Byte-level helpers of the Rip file tests: writing through the file layer
// into bytes, and reading bytes back through a checked input.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "document/harmonic_record.h"
#include "document/rip_input.h"
#include "document/track_store.h"
#include "platform/buffered_file.h"
#include "platform/text16.h"

using Bytes = std::vector<uint8_t>;

// A folder of its own for the byte round trips, removed at the end; in
// memory where the system offers it, since every close syncs to the disk.
class ScratchFolder {
 public:
  ScratchFolder()
  {
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(memory, error) ? memory : std::filesystem::temp_directory_path();
    std::string pattern = (base / "sonabelle-rip-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder()
  {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path File(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::vector<Text16> Text16Path(const std::filesystem::path& path)
{
  std::vector<Text16> text(kPathCapacity);
  Text16FromUtf8(text.data(), text.size(), path.string());
  return text;
}

inline Bytes ReadFileBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes)
{
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// What a writer puts into a file.
inline const ScratchFolder& ByteFolder()
{
  static const ScratchFolder folder;
  return folder;
}

inline Bytes WrittenBytes(const std::function<void(FileStream*)>& write)
{
  const ScratchFolder& folder = ByteFolder();
  const auto path = folder.File("written");
  FileStream* file = OpenFileByMode(Text16Path(path).data(), kFileModeWrite, false, 0);
  EXPECT_NE(file, nullptr);
  write(file);
  EXPECT_EQ(CloseFile(file), nullptr);
  return ReadFileBytes(path);
}

// Runs a reader over the bytes; answers its result, and whether it used
// every byte through consumedAll when given.
inline bool ReadBytes(const Bytes& bytes, const std::function<bool(RipInput&)>& read, bool* consumedAll = nullptr)
{
  const ScratchFolder& folder = ByteFolder();
  const auto path = folder.File("read");
  WriteFileBytes(path, bytes);
  FileStream* file = OpenFileByMode(Text16Path(path).data(), kFileModeRead, false, 0);
  EXPECT_NE(file, nullptr);
  RipInput in(file, static_cast<int64_t>(bytes.size()));
  const bool result = read(in);
  if (consumedAll != nullptr) *consumedAll = in.Good() && in.BytesLeft() == 0;
  CloseFile(file);
  return result;
}

// Little-endian appenders for bytes written by hand from a layout.
struct ByteList {
  Bytes bytes;
  ByteList& U8(uint8_t v) { return Value(v); }
  ByteList& U16(uint16_t v) { return Value(v); }
  ByteList& I32(int32_t v) { return Value(v); }
  ByteList& F32(float v) { return Value(v); }
  ByteList& F64(double v) { return Value(v); }
  ByteList& Text(const std::string& text)
  {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return *this;
  }
  ByteList& Fill(size_t count, uint8_t value = 0xEE)
  {
    bytes.insert(bytes.end(), count, value);
    return *this;
  }
  template <typename T>
  ByteList& Value(T v)
  {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));  // the tests run on little-endian hosts
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
    return *this;
  }
};

// Where needle first occurs in bytes (bytes.size() when nowhere).
inline size_t FindBytes(const Bytes& bytes, const Bytes& needle)
{
  return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) - bytes.begin());
}

// The little-endian bytes of a float.
inline Bytes FloatBytes(float value)
{
  Bytes bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// Two records hold the same values (the reference fundamental of b may be
// a's fundamental, when the file did not store it).
inline void ExpectSameRecord(const HarmonicRecord& a, const HarmonicRecord& b, bool originalIsFundamental)
{
  ASSERT_EQ(a.firstFrame, b.firstFrame);
  ASSERT_EQ(a.endFrame, b.endFrame);
  ASSERT_EQ(a.harmonicCount, b.harmonicCount);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.fundamental, b.fundamental);
  EXPECT_EQ(originalIsFundamental ? a.fundamental : a.referenceFundamental, b.referenceFundamental);
  EXPECT_EQ(a.pan, b.pan);
  EXPECT_EQ(a.amplitudeBlock, b.amplitudeBlock);
  EXPECT_EQ(a.phaseBlock, b.phaseBlock);
  EXPECT_EQ(a.frequencyBlock, b.frequencyBlock);
  for (int32_t h = 0; h < a.harmonicCount; ++h) {
    EXPECT_EQ(a.layerCounts[h], b.layerCounts[h]);
    if (HarmonicFrameCount(a) > 0) {
      EXPECT_EQ(a.harmonics[h]->multiple, b.harmonics[h]->multiple);
    }
  }
  for (int32_t i = 0; i < kInstrumentCandidateCount; ++i) {
    EXPECT_EQ(a.candidates[i].instrument, b.candidates[i].instrument);
    EXPECT_EQ(a.candidates[i].level, b.candidates[i].level);
    EXPECT_EQ(a.candidates[i].score, b.candidates[i].score);
  }
  EXPECT_EQ(a.analysisSetId, b.analysisSetId);
  EXPECT_EQ(a.inharmonicity, b.inharmonicity);
  ASSERT_EQ(a.adjustmentCount, b.adjustmentCount);
  for (int32_t i = 0; i < a.adjustmentCount; ++i) EXPECT_EQ(a.adjustments[i].mode, b.adjustments[i].mode);
}

// What must not change when an open fails: the tracks and their contents.
inline std::string StoreFingerprint()
{
  const TrackStore& store = trackStore();
  std::string print = std::to_string(store.count) + "/" + std::to_string(store.current);
  for (int32_t t = 0; t < store.count; ++t) {
    const TrackRecord& track = store.records[t];
    print += "|" + std::to_string(track.flags) + "," + std::to_string(track.noteArrays[0].count) + "," +
             std::to_string(track.barCount) + "," + std::to_string(track.ripTrack) + "," +
             std::to_string(track.instrumentCount) + "," + Text16ToUtf8(track.name);
    for (int32_t i = 0; i < track.noteArrays[0].count; ++i) {
      const NoteRecord& note = track.noteArrays[0].notes[i];
      print += ":" + std::to_string(note.start) + (note.analysis ? "r" + std::to_string(note.analysis->noteId) : "-");
    }
  }
  return print;
}
