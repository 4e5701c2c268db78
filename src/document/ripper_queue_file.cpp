#include "document/ripper_queue_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <random>
#include <string_view>

#include "platform/alerts.h"
#include "platform/buffered_file.h"
#include "platform/clocks.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/tasks.h"
#include "platform/typed_io.h"

namespace {

constexpr char16_t kQueueFileName[] = u"RipperFiles.dat";
constexpr char16_t kLockFileName[] = u"RipperFiles.lock";
constexpr char16_t kRipExtension[] = u".rip";

constexpr int64_t kHeaderBytes = 14;
constexpr int64_t kEmptyStringBytes = 4;  // CR LF

// The bytes of an entry after its two strings: state, flags, owner, and from
// the range version start and end.
constexpr int64_t EntryNumberBytes(uint16_t version) { return version >= kRipperQueueRangeVersion ? 14 : 6; }
constexpr char16_t kCarriageReturn = 0x000D;
constexpr char16_t kLineFeed = 0x000A;

std::mutex retryRuleMutex;
RipperQueueRetryRule retryRule;

uint32_t RandomPauseSpread(uint32_t spread)
{
  if (spread == 0) return 0;
  thread_local std::minstd_rand generator(static_cast<uint32_t>(getpid()) ^ ClockMillisecondsInt());
  return static_cast<uint32_t>(generator() % spread);
}

// ---- Reading ------------------------------------------------------------------

enum class ReadOutcome { Read, Missing, Reset, Failed, NoMemory };

// The bytes of the file that are left to read; every read is checked against
// it first, so no count or string in the file can make the reader run past
// its end.
class QueueReader {
 public:
  QueueReader(FileStream* stream, int64_t size) : stream_(stream), remaining_(size) {}

  bool Take(int64_t bytes)
  {
    if (bytes > remaining_) return false;
    remaining_ -= bytes;
    return true;
  }
  int64_t Remaining() const { return remaining_; }
  FileStream* Stream() const { return stream_; }

  // A string of at most capacity - 1 units ended by CR LF. False when the
  // file ends before the CR LF; a string that is longer or holds a zero unit
  // is consumed and marked unusable, with an empty destination.
  bool ReadString(Text16* destination, size_t capacity, bool& usable)
  {
    size_t length = 0;
    usable = true;
    destination[0] = 0;
    while (Take(2)) {
      const char16_t unit = static_cast<char16_t>(FileReadUInt16(stream_));
      if (unit == kCarriageReturn) {
        if (!Take(2)) return false;
        if (static_cast<char16_t>(FileReadUInt16(stream_)) != kLineFeed) return false;
        destination[usable ? length : 0] = 0;
        return true;
      }
      if (unit == 0 || length + 1 >= capacity) {
        usable = false;
        continue;
      }
      destination[length++] = unit;
    }
    return false;
  }

 private:
  FileStream* stream_;
  int64_t remaining_;
};

// A file directly in the folder whose name ends in ".rip" (and is more
// than that), within the capacity of a path field.
bool IsRipPathInFolder(std::u16string_view candidate, std::u16string_view folder)
{
  const std::u16string_view extension = kRipExtension;
  if (candidate.size() >= kPathCapacity || folder.empty()) return false;
  if (candidate.size() <= folder.size() + 1 + extension.size()) return false;
  if (candidate.substr(0, folder.size()) != folder || candidate[folder.size()] != u'/') return false;
  const std::u16string_view leaf = candidate.substr(folder.size() + 1);
  return leaf.find(u'/') == std::u16string_view::npos && leaf.ends_with(extension);
}

void LogQueueProblem(const char* what)
{
  std::fprintf(stderr, "Ripper queue: %s\n", what);
}

// Reads one entry; false when the file ends inside it.
bool ReadEntry(QueueReader& reader, uint16_t version, std::u16string_view ripsFolder, RipperEntry& entry,
               bool& usable)
{
  bool audioUsable = false;
  bool ripUsable = false;
  if (!reader.ReadString(entry.audioPath, kPathCapacity, audioUsable)) return false;
  if (!reader.ReadString(entry.ripPath, kPathCapacity, ripUsable)) return false;
  if (!reader.Take(EntryNumberBytes(version))) return false;
  FileStream* stream = reader.Stream();
  entry.state = static_cast<uint8_t>(FileReadByte(stream));
  entry.flags = static_cast<uint8_t>(FileReadByte(stream));
  entry.owner = FileReadInt32(stream);
  entry.start = -1.0f;
  entry.end = -1.0f;
  if (version >= kRipperQueueRangeVersion) {
    entry.start = static_cast<float>(FileReadInt32(stream));
    entry.end = static_cast<float>(FileReadInt32(stream));
  }
  usable = audioUsable && ripUsable && entry.audioPath[0] != 0 &&
           IsRipPathInFolder(Text16View(entry.ripPath), ripsFolder);
  return true;
}

// Reads the entries after the header; false when the file is damaged.
bool ReadEntries(QueueReader& reader, uint16_t version, uint16_t count, RipperQueue& queue)
{
  const int64_t smallestEntry = 2 * kEmptyStringBytes + EntryNumberBytes(version);
  if (static_cast<int64_t>(count) * smallestEntry > reader.Remaining()) return false;
  queue.entries.reserve(count);  // bounded by the file's size just above
  Text16 ripsFolder[kPathCapacity];
  RipsFolderPath(ripsFolder, nullptr);
  RipperEntry entry;
  for (uint16_t i = 0; i < count; ++i) {
    bool usable = false;
    if (!ReadEntry(reader, version, Text16View(ripsFolder), entry, usable)) return false;
    if (usable) queue.entries.push_back(entry);
    else LogQueueProblem("an entry with an unusable audio or Rip path was refused");
  }
  return true;
}

// Reads the queue file into queue, which is emptied first.
ReadOutcome ReadQueueFile(RipperQueue& queue)
{
  queue = RipperQueue{};
  Text16 path[kPathCapacity];
  RipperQueuePath(path);
  FileStream* stream = OpenFileByMode(path, kFileModeRead, false, 0);
  if (!stream) return PathIsMissing(path) ? ReadOutcome::Missing : ReadOutcome::Failed;
  const int64_t size = FileSize(stream);
  ReadOutcome outcome = ReadOutcome::Read;
  QueueReader reader(stream, size);
  if (size < 0) {
    outcome = ReadOutcome::Failed;
  } else if (size > 0) {
    // A file of fewer bytes than its header lacks its marker as surely as
    // one whose writer stopped before the marker.
    if (!reader.Take(kHeaderBytes) || static_cast<uint32_t>(FileReadInt32(stream)) != kRipperQueueMarker) {
      outcome = ReadOutcome::Reset;
    } else {
      queue.version = FileReadUInt16(stream);
      queue.heartbeat = static_cast<uint32_t>(FileReadInt32(stream));
      FileReadUInt16(stream);  // reserved
      const uint16_t count = FileReadUInt16(stream);
      const bool known = queue.version == 1 || queue.version == kRipperQueueVersion;
      try {
        if (!known || !ReadEntries(reader, queue.version, count, queue)) {
          LogQueueProblem("the queue file is damaged or of an unknown version; it is emptied");
          outcome = ReadOutcome::Reset;
        }
      } catch (const std::bad_alloc&) {
        outcome = ReadOutcome::NoMemory;
      }
    }
  }
  CloseFile(stream);
  if (outcome != ReadOutcome::Read) queue = RipperQueue{};
  return outcome;
}

// ---- Writing ------------------------------------------------------------------

int32_t WholeSeconds(float seconds)
{
  if (std::isnan(seconds)) return -1;
  if (seconds >= 2147483647.0f) return INT32_MAX;
  if (seconds <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(seconds);  // truncates toward zero
}

void WriteEntry(FileStream* stream, const RipperEntry& entry)
{
  FileWriteWideLine(stream, entry.audioPath);
  FileWriteWideLine(stream, entry.ripPath);
  FileWriteByte(stream, entry.state);
  FileWriteByte(stream, entry.flags);
  FileWriteInt32(stream, entry.owner);
  FileWriteInt32(stream, WholeSeconds(entry.start));
  FileWriteInt32(stream, WholeSeconds(entry.end));
}

// Writes the whole queue beside the file and renames it over the queue.
bool ReplaceQueueFile(const RipperQueue& queue)
{
  if (queue.entries.size() > kRipperQueueMaxEntries) return false;
  Text16 path[kPathCapacity];
  FileReplacement out(RipperQueuePath(path), true);
  FileStream* stream = out.Stream();
  if (!stream) return false;
  FileWriteInt32(stream, static_cast<int32_t>(kRipperQueueMarker));
  FileWriteUInt16(stream, kRipperQueueVersion);
  FileWriteInt32(stream, static_cast<int32_t>(queue.heartbeat));
  FileWriteUInt16(stream, 0);
  FileWriteUInt16(stream, static_cast<int32_t>(queue.entries.size()));
  for (const RipperEntry& entry : queue.entries) WriteEntry(stream, entry);
  return out.Commit() == nullptr;
}

bool HoldLock(RipperQueueLock* keep, RipperQueueLock& own, RipperQueueLock*& lock)
{
  lock = keep ? keep : &own;
  return lock->Held() || lock->Acquire();
}

}  // namespace

Text16* RipperQueuePath(Text16* path) { return SharedFilePath(path, kQueueFileName); }
Text16* RipperQueueLockPath(Text16* path) { return SharedFilePath(path, kLockFileName); }

uint32_t CurrentRipperHeartbeat() { return static_cast<uint32_t>(UnixTimeNow()); }

uint32_t RipperHeartbeatAge(uint32_t heartbeat, int64_t nowSeconds)
{
  return static_cast<uint32_t>(nowSeconds) - heartbeat;
}

bool IsAcceptableRipPath(const Text16* path)
{
  Text16 folder[kPathCapacity];
  return IsRipPathInFolder(Text16View(path), Text16View(RipsFolderPath(folder, nullptr)));
}

void SetRipperQueueRetryRule(const RipperQueueRetryRule& rule)
{
  std::lock_guard guard(retryRuleMutex);
  retryRule = rule;
}

RipperQueueRetryRule CurrentRipperQueueRetryRule()
{
  std::lock_guard guard(retryRuleMutex);
  return retryRule;
}

bool RipperQueueLock::TryAcquire()
{
  if (Held()) return true;
  Text16 path[kPathCapacity];
  RipperQueueLockPath(path);
  const int fd = open(ToPosixPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool RipperQueueLock::Acquire()
{
  const RipperQueueRetryRule rule = CurrentRipperQueueRetryRule();
  for (int32_t attempt = 1; attempt <= rule.attempts; ++attempt) {
    if (TryAcquire()) return true;
    if (attempt < rule.attempts) SleepMilliseconds(rule.minimumPauseMs + RandomPauseSpread(rule.pauseSpreadMs));
  }
  return false;
}

void RipperQueueLock::Release()
{
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

bool ReadRipperQueue(RipperQueue& queue, RipperQueueLock* keep)
{
  RipperQueueLock own;
  RipperQueueLock* lock = nullptr;
  if (!HoldLock(keep, own, lock)) {
    queue = RipperQueue{};
    return false;
  }
  const ReadOutcome outcome = ReadQueueFile(queue);
  if (outcome == ReadOutcome::NoMemory) ShowMessageById(0, "ER_RipperEntriesMemory");
  bool read = outcome == ReadOutcome::Read || outcome == ReadOutcome::Missing;
  if (outcome == ReadOutcome::Reset) {
    // The heartbeat stays 0 until the main application stamps one.
    read = ReplaceQueueFile(queue);
  }
  if (!read) {
    queue = RipperQueue{};
    lock->Release();
  }
  return read;
}

bool WriteRipperQueue(RipperQueue& queue, RipperQueueLock* held, RipperHeartbeatWrite heartbeat)
{
  RipperQueueLock own;
  RipperQueueLock* lock = nullptr;
  if (!HoldLock(held, own, lock)) return false;
  if (heartbeat == RipperHeartbeatWrite::Stamp) queue.heartbeat = CurrentRipperHeartbeat();
  queue.version = kRipperQueueVersion;
  const bool written = ReplaceQueueFile(queue);
  lock->Release();
  return written;
}
