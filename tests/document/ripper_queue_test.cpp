/*
 * Exercises the queue file through which the main application and the Ripper processes pass work,
 * from its raw bytes up to whole drops of audio. Entries are written, claimed by a Ripper, moved
 * on by progress and completion, and then taken over into the RipList by the application's poll.
 * Forked children and a second lock object stand for competing processes. Recorders replace the
 * hooks for launching, converting, dialogs and messages; their state is static, so a test has to
 * install them before it acts.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include "document/ripper_queue_claims.h"
#include "platform/system_info.h"
#include "../support/ripper_queue_fixture.h"

// POSIX leaves this declaration to the program; posix_spawn below needs it to pass the environment
// on.
extern char** environ;

namespace {

// Raw queue file bytes, for files the writer would never make.
class QueueBytes {
 public:
  // All appenders take 32 bits and keep only the low bytes of their size, so plain literals can be
  // passed without casts.
  QueueBytes& U32(uint32_t value) { return Append(value, 4); }
  QueueBytes& U16(uint32_t value) { return Append(value, 2); }
  QueueBytes& Byte(uint32_t value) { return Append(value, 1); }
  QueueBytes& Header(uint16_t version, uint16_t count)
  {
    // The header is 4 + 2 + 4 + 2 + 2 = 14 bytes: marker, version, heartbeat 1234, a reserved zero
    // and the entry count. An empty queue is exactly this long.
    return U32(kRipperQueueMarker).U16(version).U32(1234).U16(0).U16(count);
  }
  // UTF-8 text as UTF-16LE units, then CR LF unless told otherwise.
  QueueBytes& Text(const std::string& text, bool terminated = true)
  {
    for (const char16_t unit : Utf8ToU16(text)) U16(unit);
    // Leaving out the terminator makes an unfinished string, which the damage cases need.
    return terminated ? U16(0x0D).U16(0x0A) : *this;
  }
  QueueBytes& Units(const std::u16string& units)
  {
    // Takes the units as they are, so a zero unit can be placed inside a string.
    for (const char16_t unit : units) U16(unit);
    return U16(0x0D).U16(0x0A);
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  QueueBytes& Append(uint32_t value, int size)
  {
    // Shifting puts the low byte first on any host: 0x1234 with size 2 becomes 34 12.
    for (int i = 0; i < size; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }
  std::string bytes_;
};

// A process that is not a Ripper: a sleeping "sleep" program.
class OtherProgram {
 public:
  OtherProgram()
  {
    char program[] = "/bin/sleep";
    // The time limit ends the program by itself should the destructor never run.
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    // posix_spawn reports failure through its result and leaves the pid unspecified, so -1 is set
    // as the mark for no process.
    if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~OtherProgram()
  {
    // This check matters: kill with 0 would signal the test's own process group, and with -1 every
    // process it may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Without reaping, the killed child would remain as a zombie and keep its pid in the process
    // table.
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits for a child and answers its exit code (-1 when it did not exit).
int WaitExitCode(pid_t child)
{
  // Only the low 8 bits of an exit code reach the parent, so children may report counts or codes
  // up to 255. A child ended by a signal gives -1.
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// ---- The file: format, damage, refused entries ------------------------------------

TEST_F(RipperQueueTest, RoundTripKeepsEveryEntryAndField)
{
  const std::string song = MakeFile("song.wav");
  const uint8_t allFlags = MakeRipperFlags(true, true, 2) | kRipperFlagSiblingMode | kRipperFlagCapMaxNotes;
  WriteQueue({
      Entry(song, RipPath("song"), kRipStatePending, allFlags, 0, 2.9f, 61.5f),
      Entry("/music/other take.wav", RipPath("other take"), 37, kRipperFlagFinishEarly, 4242, -1.0f, -1.0f),
      Entry("/music/Ünïcode ♪.wav", RipPath("Ünïcode ♪"), kRipStateRipped, MakeRipperFlags(false, false, 3), 77, 0.0f,
            -0.5f),
  });
  const RipperQueue queue = ReadQueue();
  ASSERT_EQ(queue.entries.size(), 3u);
  EXPECT_EQ(queue.version, kRipperQueueVersion);
  // Writing stamps the current time; five seconds are allowed for a slow run.
  EXPECT_LE(RipperHeartbeatAge(queue.heartbeat, std::time(nullptr)), 5u);

  const RipperEntry& first = queue.entries[0];
  EXPECT_EQ(Utf8(first.audioPath), song);
  EXPECT_EQ(Utf8(first.ripPath), RipPath("song"));
  EXPECT_EQ(first.state, kRipStatePending);
  EXPECT_EQ(first.flags, allFlags);
  EXPECT_EQ(RipperMaxNotesRow(first.flags), 2);
  EXPECT_FLOAT_EQ(first.start, 2.0f);  // whole seconds, truncated
  EXPECT_FLOAT_EQ(first.end, 61.0f);
  EXPECT_EQ(queue.entries[1].state, 37);
  EXPECT_EQ(queue.entries[1].owner, 4242);
  // -1 survives as it is and means that no range was given, the same value an entry without a
  // stored range reads as.
  EXPECT_FLOAT_EQ(queue.entries[1].start, -1.0f);
  EXPECT_EQ(Utf8(queue.entries[2].audioPath), "/music/Ünïcode ♪.wav");
  EXPECT_EQ(RipperMaxNotesRow(queue.entries[2].flags), 3);
  // Truncation goes towards zero, so -0.5 becomes 0 and not -1.
  EXPECT_FLOAT_EQ(queue.entries[2].end, 0.0f);

  const std::string bytes = *ReadSharedFile("RipperFiles.dat");
  ASSERT_GE(bytes.size(), 14u);
  // Marker and version 2, low bytes first. The explicit length is needed because the literal
  // contains a zero byte. Bytes 6 to 9 are skipped, since the heartbeat there differs on each run.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x67\x45\x23\x01\x02\x00", 6));
  EXPECT_EQ(bytes.substr(10, 4), std::string("\x00\x00\x03\x00", 4));  // reserved 0, count 3
  // The rewrite goes through a temporary file, which must be gone once the write is complete.
  EXPECT_FALSE(std::filesystem::exists(SharedFile("RipperFiles.dat.tmp")));
}

TEST_F(RipperQueueTest, MaxNotesRowsAboveThreeCountAsThree)
{
  // The row sits above the low four bits: 0x70 holds 7 and 0x50 holds 5, both limited to 3. A mask
  // of two bits would wrongly read 0x50 as 1.
  EXPECT_EQ(RipperMaxNotesRow(0x70), 3);
  EXPECT_EQ(RipperMaxNotesRow(0x50), 3);
  EXPECT_EQ(RipperMaxNotesRow(0x10), 1);
  // Making flags limits the row as well: 9 becomes 3, stored as 0x30.
  EXPECT_EQ(MakeRipperFlags(false, false, 9), 0x30);
}

TEST_F(RipperQueueTest, VersionOneFileHasNoRange)
{
  // A version 1 entry ends after state, flags and owner. The reader must not look for the two
  // range values there and gives -1 for both instead.
  WriteSharedFile("RipperFiles.dat",
                  QueueBytes().Header(1, 1).Text("/music/a.wav").Text(RipPath("a")).Byte(255).Byte(1).U32(0).Bytes());
  const RipperQueue queue = ReadQueue();
  ASSERT_EQ(queue.entries.size(), 1u);
  EXPECT_EQ(queue.version, 1);
  EXPECT_EQ(queue.heartbeat, 1234u);
  EXPECT_FLOAT_EQ(queue.entries[0].start, -1.0f);
  EXPECT_FLOAT_EQ(queue.entries[0].end, -1.0f);
  EXPECT_EQ(queue.entries[0].flags, kRipperFlagMono);
}

TEST_F(RipperQueueTest, MissingOrEmptyFileIsAnEmptyQueueThatTheNextWriteHeads)
{
  EXPECT_TRUE(ReadQueue().entries.empty());
  // A file of zero length is treated like a missing one, not as damage.
  WriteSharedFile("RipperFiles.dat", "");
  EXPECT_TRUE(ReadQueue().entries.empty());
  RipperQueue queue;
  ASSERT_TRUE(WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::Stamp));
  // Writing an empty queue still produces the 14 header bytes.
  EXPECT_EQ(ReadSharedFile("RipperFiles.dat")->size(), 14u);
}

TEST_F(RipperQueueTest, UnreadableFilesBecomeAnEmptyQueue)
{
  const std::string rip = RipPath("a");
  // One whole version 2 entry. Where it follows a broken header unchanged, only the header can be
  // the reason for the empty result.
  const std::string good = QueueBytes().Text("/music/a.wav").Text(rip).Byte(255).Byte(0).U32(0).U32(0).U32(0).Bytes();
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"uncommitted (marker 0)", QueueBytes().U32(0).U16(2).U32(0).U16(0).U16(1).Bytes() + good},
      {"shorter than a marker", "\x67\x45"},
      {"header cut short", QueueBytes().U32(kRipperQueueMarker).U16(2).Bytes()},
      {"unknown version", QueueBytes().Header(3, 1).Bytes() + good},
      {"count beyond the file", QueueBytes().Header(2, 2).Bytes() + good},
      {"entry cut inside its numbers", QueueBytes().Header(2, 1).Bytes() + good.substr(0, good.size() - 3)},
      {"string without CR LF",
       QueueBytes().Header(2, 1).Text("/music/a.wav").Text(rip, false).Byte(255).Byte(0).U32(0).U32(0).U32(0).Bytes()},
      {"CR without LF", QueueBytes().Header(2, 1).Text("/music/a.wav", false).U16(0x0D).U16(0x41).Bytes() + good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is written anew for each case, because the read of the case before has replaced it.
    WriteSharedFile("RipperFiles.dat", c.bytes);
    RipperQueue queue;
    // Damage is no failure for the caller: the read succeeds, gives no entries and shows no
    // message.
    ASSERT_TRUE(ReadRipperQueue(queue));
    EXPECT_TRUE(queue.entries.empty());
    // The damage was replaced by a whole empty queue.
    EXPECT_EQ(ReadSharedFile("RipperFiles.dat")->substr(0, 4), std::string("\x67\x45\x23\x01", 4));
    EXPECT_EQ(ReadSharedFile("RipperFiles.dat")->size(), 14u);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RipperQueueTest, HostileRipPathsAreRefused)
{
  const std::string rips = RipsFolder();
  struct Case {
    std::string path;
    bool accepted;
  };
  // Accepted are only names ending in .rip, with something before the ending, directly inside the
  // Rips folder. The folder name followed by ".rip" or "x/song.rip" shares its prefix but not the
  // separator, so a plain prefix comparison would let both through.
  const std::vector<Case> cases = {
      {rips + "/song.rip", true},
      {rips + "/song with spaces.rip", true},
      {"/etc/passwd", false},
      {"/tmp/song.rip", false},
      {rips + "/../song.rip", false},
      {rips + "/sub/song.rip", false},
      {rips + "/song.txt", false},
      {rips + "/.rip", false},
      {rips + ".rip", false},
      {rips + "x/song.rip", false},
      {rips + "/", false},
      {"", false},
  };
  QueueBytes bytes;
  // The two extra entries are appended after the loop. The count has to match, since a count
  // beyond the file would empty the whole queue.
  bytes.Header(2, static_cast<uint16_t>(cases.size() + 2));
  for (const Case& c : cases) {
    Text16 path[kPathCapacity];
    Text16FromUtf8(path, kPathCapacity, c.path);
    // Each path is checked twice, here by the rule itself and later through the reader that
    // applies it.
    EXPECT_EQ(IsAcceptableRipPath(path), c.accepted) << c.path;
    bytes.Text("/music/a.wav").Text(c.path).Byte(255).Byte(0).U32(0).U32(0).U32(0);
  }
  // A path too long for its field (it would be cut into another path) and
  // one with a zero unit in it.
  bytes.Text("/music/a.wav").Text(rips + "/" + std::string(1100, 'x') + ".rip").Byte(255).Byte(0).U32(0).U32(0).U32(0);
  std::u16string withZero = Utf8ToU16(rips + "/a.rip");
  // Four units from the end is just before ".rip", so the path reads "a", zero, ".rip". Code that
  // stops at the zero would see a path without the ending.
  withZero.insert(withZero.size() - 4, 1, u'\0');
  bytes.Text("/music/a.wav").Units(withZero).Byte(255).Byte(0).U32(0).U32(0).U32(0);
  WriteSharedFile("RipperFiles.dat", bytes.Bytes());

  const RipperQueue queue = ReadQueue();
  // A refused path costs only its own entry; the entries around it are still read.
  ASSERT_EQ(queue.entries.size(), 2u);  // only the two acceptable ones
  EXPECT_EQ(Utf8(queue.entries[0].ripPath), rips + "/song.rip");
  EXPECT_EQ(Utf8(queue.entries[1].ripPath), rips + "/song with spaces.rip");
}

TEST_F(RipperQueueTest, HeartbeatAgeWrapsModulo32Bits)
{
  EXPECT_EQ(RipperHeartbeatAge(990, 1000), 10u);
  // Only the low 32 bits of the time count: 5 - 0xFFFFFFF0 modulo 2^32 is 0x15, that is 21 seconds
  // across the wrap.
  EXPECT_EQ(RipperHeartbeatAge(0xFFFFFFF0u, 0x100000005ll), 0x15u);
  EXPECT_EQ(RipperHeartbeatAge(0, 0x100000000ll), 0u);
}

// ---- Locking and atomic rewrite ---------------------------------------------------

TEST_F(RipperQueueTest, HeldLockRefusesOthersUntilReleased)
{
  // The refused read and write below go through this retry rule before they give up, so its
  // numbers are small.
  SetRipperQueueRetryRule({3, 1, 1});
  WriteQueue({Entry("/music/a.wav", RipPath("a"))});
  RipperQueueLock held;
  ASSERT_TRUE(held.TryAcquire());
  RipperQueueLock other;
  // The lock also holds between two objects of the same process, which lets the tests play a
  // second process without forking.
  EXPECT_FALSE(other.TryAcquire());
  RipperQueue queue;
  EXPECT_FALSE(ReadRipperQueue(queue));
  // A refused read hands back an empty queue. Writing that one would wipe the file, which is why
  // the entry found at the end proves that the write was refused.
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_FALSE(WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::Stamp));
  held.Release();
  EXPECT_EQ(ReadQueue().entries.size(), 1u);  // the refused write changed nothing
}

TEST_F(RipperQueueTest, ReadKeepingTheLockHandsItBackHeld)
{
  WriteQueue({Entry("/music/a.wav", RipPath("a"))});
  RipperQueue queue;
  RipperQueueLock lock;
  // Given a lock, the read keeps it after returning, so no other writer can come between this read
  // and the write that follows.
  ASSERT_TRUE(ReadRipperQueue(queue, &lock));
  EXPECT_TRUE(lock.Held());
  RipperQueueLock other;
  EXPECT_FALSE(other.TryAcquire());
  queue.entries.clear();
  // The write takes over the held lock and gives it back when done; the caller must not count on
  // it afterwards.
  ASSERT_TRUE(WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp));
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(other.TryAcquire());
}

TEST_F(RipperQueueTest, WriterKilledMidRewriteLeavesAWholeQueue)
{
  // Big enough that a rewrite takes a while; the two versions differ in
  // every entry's state.
  constexpr int kEntries = 800;
  // 400 characters are 800 bytes in the file, so 800 entries make more than 640,000 bytes.
  const std::string longName(400, 'n');
  std::vector<RipperEntry> entries;
  for (int i = 0; i < kEntries; ++i) {
    entries.push_back(Entry("/music/" + longName + std::to_string(i) + ".wav", RipPath(std::to_string(i)), 10));
  }
  WriteQueue(entries);
  for (int round = 0; round < 3; ++round) {
    // The child reports through this pipe after its first complete pass, so that the kill falls
    // into a later rewrite and not before any work was done.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(ready[0]);
      RipperQueue queue;
      queue.entries = entries;
      for (int pass = 0;; ++pass) {
        // One pass gives every entry the same state. A file mixed from two passes would therefore
        // show both 10 and 20.
        for (RipperEntry& entry : queue.entries) entry.state = static_cast<uint8_t>(pass % 2 ? 10 : 20);
        WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::AsRead);
        // The child leaves only by _exit or by the kill, so it never returns into the test
        // framework it was forked from.
        if (pass == 0 && write(ready[1], "x", 1) != 1) _exit(2);
      }
    }
    // The parent closes its own writing end first. Otherwise the read below would wait forever if
    // the child died without reporting.
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    // The delay is 2, 5 and 8 milliseconds in the three rounds, to hit different points of the
    // rewrite.
    usleep(static_cast<useconds_t>(2000 + 3000 * round));
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);

    // This also shows that the lock of a killed writer does not outlive it, or the entries could
    // not be read.
    const RipperQueue queue = ReadQueue();
    ASSERT_EQ(queue.entries.size(), static_cast<size_t>(kEntries)) << "round " << round;
    const uint8_t state = queue.entries[0].state;
    EXPECT_TRUE(state == 10 || state == 20);
    for (const RipperEntry& entry : queue.entries) ASSERT_EQ(entry.state, state);
  }
}

TEST_F(RipperQueueTest, TwoProcessesUpdatingAtOnceLoseNothing)
{
  // Each process claims entries, reports 18 progress steps and the
  // completion: 20 updates per entry, about 200 per process.
  constexpr int kEntries = 20;
  // The children are forks of this test program, so its own executable has to be the Ripper's;
  // otherwise they would not count as living owners.
  SetRipperExecutablePath(OwnExecutable());
  // With two processes constantly competing for the lock, a small number of tries could end in
  // Busy, which the children treat as a failure.
  SetRipperQueueRetryRule({20000, 0, 2});
  const std::string song = MakeFile("song.wav");
  std::vector<RipperEntry> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back(Entry(song, RipPath("r" + std::to_string(i))));
  WriteQueue(entries);

  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    // Only the parent goes on to the next fork. The child stays in this pass until its _exit, so
    // it never forks a sibling.
    if (child != 0) continue;
    int completed = 0;
    RipperClaim claim;
    for (;;) {
      const ClaimOutcome outcome = ClaimNextRipperEntry(claim);
      if (outcome == ClaimOutcome::NothingToClaim) break;
      // The codes 201 to 203 lie above the 20 entries, so the parent can tell a failure from a
      // count of completed entries.
      if (outcome != ClaimOutcome::Claimed) _exit(201);
      for (int percent = 5; percent <= 90; percent += 5) {
        if (SetClaimProgress(claim, percent) != ClaimUpdate::Written) _exit(202);
      }
      if (FinishClaim(claim, true) != ClaimUpdate::Written) _exit(203);
      ++completed;
    }
    _exit(completed);
  }
  const int firstDone = WaitExitCode(children[0]);
  const int secondDone = WaitExitCode(children[1]);
  ASSERT_LE(firstDone, kEntries);
  ASSERT_LE(secondDone, kEntries);
  // An entry claimed by both children would make the sum exceed 20, and one lost or left behind
  // would make it fall short.
  EXPECT_EQ(firstDone + secondDone, kEntries);

  const RipperQueue queue = ReadQueue();
  ASSERT_EQ(queue.entries.size(), static_cast<size_t>(kEntries));
  int ownedByFirst = 0;
  for (const RipperEntry& entry : queue.entries) {
    EXPECT_EQ(entry.state, kRipStateRipped);
    EXPECT_TRUE(entry.owner == children[0] || entry.owner == children[1]);
    ownedByFirst += entry.owner == children[0];
  }
  // Finished entries keep their owner, so the file can be checked against what the child itself
  // reported.
  EXPECT_EQ(ownedByFirst, firstDone);
}

// ---- Owners ---------------------------------------------------------------------

TEST_F(RipperQueueTest, OnlyALiveRipperOfOursCountsAsOwner)
{
  SetRipperExecutablePath(OwnExecutable());
  OtherProgram other;
  ASSERT_GT(other.Pid(), 0);
  // A child that has ended and been reaped supplies a pid that was real a moment ago but has no
  // process any more.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);

  EXPECT_TRUE(IsRipperOwnerAlive(getpid()));
  EXPECT_FALSE(IsRipperOwnerAlive(0));
  EXPECT_FALSE(IsRipperOwnerAlive(-1));
  EXPECT_FALSE(IsRipperOwnerAlive(other.Pid()));  // a pid handed to another program
  EXPECT_FALSE(IsRipperOwnerAlive(gone));
  EXPECT_FALSE(IsRipperOwnerAlive(1));  // the system's first process
  // The same living process stops counting once another path is set: an owner is known by the
  // program it runs, not by its pid alone.
  SetRipperExecutablePath("/nonexistent/sonabelle-ripper");
  EXPECT_FALSE(IsRipperOwnerAlive(getpid()));
}

TEST_F(RipperQueueTest, ProcessesAreCountedByTheExecutableTheyRun)
{
  OtherProgram first;
  OtherProgram second;
  ASSERT_GT(second.Pid(), 0);
  // Through a link to the program, as an executable path may be given.
  const std::filesystem::path link = SharedFile("sleep-link");
  // The link must be resolved before comparing, as the running processes are known by their real
  // program file.
  std::filesystem::create_symlink("/bin/sleep", link);
  // Only a lower bound can be checked, since the machine may run other sleep programs at the same
  // time.
  EXPECT_GE(CountProcessesOfExecutable(link.string()), 2);
  EXPECT_TRUE(IsProcessOfExecutable(first.Pid(), "/bin/sleep"));
  EXPECT_FALSE(IsProcessOfExecutable(first.Pid(), OwnExecutable()));
  EXPECT_GE(CountProcessesOfExecutable(OwnExecutable()), 1);
  EXPECT_EQ(CountProcessesOfExecutable("/nonexistent/sonabelle"), 0);
}

TEST_F(RipperQueueTest, EntriesOfDeadOwnersReturnToPending)
{
  SetRipperExecutablePath(OwnExecutable());
  OtherProgram other;
  RipperQueue queue;
  // In order: a living owner, another program, no owner, an invalid pid, and a finished entry.
  // Only the middle three are in work without a living Ripper.
  queue.entries = {
      Entry("/m/a.wav", RipPath("a"), 37, 0, getpid()),
      Entry("/m/b.wav", RipPath("b"), 12, 0, other.Pid()),
      Entry("/m/c.wav", RipPath("c"), 0, 0, 0),
      Entry("/m/d.wav", RipPath("d"), 5, 0, -1),
      Entry("/m/e.wav", RipPath("e"), kRipStateRipped, 0, 999999),
  };
  EXPECT_TRUE(ReleaseDeadOwners(queue));
  EXPECT_EQ(queue.entries[0].state, 37);
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(queue.entries[static_cast<size_t>(i)].state, kRipStatePending) << i;
    EXPECT_EQ(queue.entries[static_cast<size_t>(i)].owner, 0) << i;
  }
  // A finished entry keeps its state whatever became of its owner; returning it to pending would
  // rip it again.
  EXPECT_EQ(queue.entries[4].state, kRipStateRipped);
  // The result tells whether something was changed, so a second run over the repaired queue
  // answers false.
  EXPECT_FALSE(ReleaseDeadOwners(queue));
}

// ---- The Ripper's claims --------------------------------------------------------

TEST_F(RipperQueueTest, ClaimSkipsMissingAudioAndKeepsIt)
{
  SetRipperExecutablePath(OwnExecutable());
  const std::string present = MakeFile("present.wav");
  // The missing file comes first, so a claim that simply took the first pending entry would be
  // caught.
  WriteQueue({Entry(SharedFile("files/missing.wav").string(), RipPath("missing")), Entry(present, RipPath("present"))});
  RipperClaim claim;
  ASSERT_EQ(ClaimNextRipperEntry(claim), ClaimOutcome::Claimed);
  EXPECT_EQ(Utf8(claim.audioPath), present);
  EXPECT_EQ(claim.owner, getpid());
  const RipperQueue queue = ReadQueue();
  ASSERT_EQ(queue.entries.size(), 2u);
  EXPECT_EQ(queue.entries[0].state, kRipStatePending);
  // Claiming turns pending into progress 0 and records the pid, which is what stops other Rippers
  // from taking the entry.
  EXPECT_EQ(queue.entries[1].state, 0);
  EXPECT_EQ(queue.entries[1].owner, getpid());
  RipperClaim second;
  // The remaining entry is still pending but its audio is not there, so nothing can be claimed. It
  // stays queued all the same.
  EXPECT_EQ(ClaimNextRipperEntry(second), ClaimOutcome::NothingToClaim);
  EXPECT_EQ(ReadQueue().entries.size(), 2u);
}

TEST_F(RipperQueueTest, ProgressAndResultReachOnlyTheClaimedEntry)
{
  SetRipperExecutablePath(OwnExecutable());
  const std::string song = MakeFile("song.wav");
  // The same audio queued twice: only the claimed entry may move.
  WriteQueue({Entry(song, RipPath("first")), Entry(song, RipPath("second"))});
  RipperClaim claim;
  ASSERT_EQ(ClaimNextRipperEntry(claim), ClaimOutcome::Claimed);
  // Both entries name the same audio and differ in their Rip path, so an update that went by the
  // audio alone could move the wrong one.
  EXPECT_EQ(SetClaimProgress(claim, 50), ClaimUpdate::Written);
  EXPECT_EQ(FinishClaim(claim, true), ClaimUpdate::Written);
  const RipperQueue queue = ReadQueue();
  EXPECT_EQ(queue.entries[0].state, kRipStateRipped);
  EXPECT_EQ(queue.entries[1].state, kRipStatePending);
}

TEST_F(RipperQueueTest, ProgressIsWrittenOnlyWhenItChanges)
{
  SetRipperExecutablePath(OwnExecutable());
  WriteQueue({Entry(MakeFile("song.wav"), RipPath("song"))});
  RipperClaim claim;
  ASSERT_EQ(ClaimNextRipperEntry(claim), ClaimOutcome::Claimed);
  ASSERT_EQ(SetClaimProgress(claim, 40), ClaimUpdate::Written);
  // Another writer puts 7 there; the same 40 again writes nothing.
  RipperQueue queue = ReadQueue();
  queue.entries[0].state = 7;
  WriteQueue(queue.entries);
  // Written here means that the claim is in order, not that the file was touched: the claim
  // remembers 40 as its last value and leaves the other writer's 7 alone.
  EXPECT_EQ(SetClaimProgress(claim, 40), ClaimUpdate::Written);
  EXPECT_EQ(ReadQueue().entries[0].state, 7);
  EXPECT_EQ(SetClaimProgress(claim, 41), ClaimUpdate::Written);
  EXPECT_EQ(ReadQueue().entries[0].state, 41);
  EXPECT_EQ(SetClaimProgress(claim, 250), ClaimUpdate::Written);  // kept below 100
  EXPECT_EQ(ReadQueue().entries[0].state, 99);
}

TEST_F(RipperQueueTest, BusyCompletionStaysPendingUntilWritten)
{
  SetRipperExecutablePath(OwnExecutable());
  WriteQueue({Entry(MakeFile("song.wav"), RipPath("song"))});
  RipperClaim claim;
  ASSERT_EQ(ClaimNextRipperEntry(claim), ClaimOutcome::Claimed);
  // Shortened only after the claim, so that just the completion has to give up quickly.
  SetRipperQueueRetryRule({2, 0, 1});
  {
    // The lock lives in this inner block; leaving it frees the queue for the flush below.
    RipperQueueLock other;
    ASSERT_TRUE(other.TryAcquire());
    EXPECT_EQ(FinishClaim(claim, true), ClaimUpdate::Busy);
    // The result is kept in the claim, so a busy queue delays the completion but does not lose it.
    // Each flush tries again until the write succeeds.
    EXPECT_TRUE(claim.finalPending);
    EXPECT_EQ(FlushClaimCompletion(claim), ClaimUpdate::Busy);
  }
  EXPECT_EQ(FlushClaimCompletion(claim), ClaimUpdate::Written);
  EXPECT_FALSE(claim.finalPending);
  EXPECT_FALSE(claim.active);
  EXPECT_EQ(ReadQueue().entries[0].state, kRipStateRipped);
}

TEST_F(RipperQueueTest, FailedRipIsReportedAsFailedAndWithdrawnClaimEnds)
{
  SetRipperExecutablePath(OwnExecutable());
  const std::string song = MakeFile("song.wav");
  WriteQueue({Entry(song, RipPath("a")), Entry(song, RipPath("b"))});
  RipperClaim failing;
  ASSERT_EQ(ClaimNextRipperEntry(failing), ClaimOutcome::Claimed);
  EXPECT_EQ(FinishClaim(failing, false), ClaimUpdate::Written);
  EXPECT_EQ(ReadQueue().entries[0].state, kRipStateFailed);

  RipperClaim withdrawn;
  // The first entry is now failed and no longer pending, so this claim gets the second one.
  ASSERT_EQ(ClaimNextRipperEntry(withdrawn), ClaimOutcome::Claimed);
  RipperQueue queue = ReadQueue();
  // The last entry is the one just claimed, so its owner finds it gone at the next update.
  queue.entries.pop_back();  // the main application cancelled it
  WriteQueue(queue.entries);
  // A vanished entry is neither an error nor put back; the claim turns inactive, which tells the
  // Ripper to stop.
  EXPECT_EQ(SetClaimProgress(withdrawn, 30), ClaimUpdate::Withdrawn);
  EXPECT_FALSE(withdrawn.active);
}

// ---- The main application's poll --------------------------------------------------

namespace {

struct PollRecorder {
  // The hook lambdas capture nothing, so what they record has to live in static members. These
  // outlast a test, which is why Install clears them.
  static inline std::vector<int32_t> waitsEnded;
  static inline std::vector<std::u16string> messages;
  static inline int activity = 0;
  static void Install()
  {
    waitsEnded.clear();
    messages.clear();
    activity = 0;
    document::panesHooks().EndMixPlayerWait = [](int32_t entry) { waitsEnded.push_back(entry); };
    // The text is copied at once, as the caller's buffer need not outlive the call.
    document::shellHooks().ShowMessageLater = [](const Text16* text) { messages.emplace_back(Text16View(text)); };
    document::viewHooks().MarkUserActivity = [](bool) { ++activity; };
  }
};

}  // namespace

class RipperPollTest : public RipperQueueTest {
 protected:
  void SetUp() override
  {
    // The base set-up comes first and the recorder last, so that the recording hooks are the ones
    // in place when a test starts.
    RipperQueueTest::SetUp();
    SetRipperExecutablePath(OwnExecutable());
    PollRecorder::Install();
  }

  // A queued RipList entry and its queue entry; answers the entry's index.
  int32_t QueueTrack(const std::string& name)
  {
    const std::string rip = RipPath(name);
    Text16 path[kPathCapacity];
    Text16FromUtf8(path, kPathCapacity, rip);
    const int32_t index = AddRipListEntry(path, true, false, true);
    // Reading and appending keeps the items already queued, so the RipList and the queue hold
    // their entries in the same order.
    RipperQueue queue = ReadQueue();
    queue.entries.push_back(Entry(MakeFile(name + ".wav"), rip));
    WriteQueue(queue.entries);
    return index;
  }

  static uint8_t StateOf(int32_t index) { return ripList().entries[static_cast<size_t>(index)].state; }
};

TEST_F(RipperPollTest, FollowsARipFromPendingToRemoved)
{
  const int32_t index = QueueTrack("song");
  ASSERT_EQ(index, 0);
  ASSERT_EQ(StateOf(index), kRipStatePending);
  // The poll answers true as long as there is something left to follow, here an entry that no
  // Ripper has taken yet.
  EXPECT_TRUE(SyncRipListWithQueue());
  EXPECT_EQ(StateOf(index), kRipStatePending);

  RipperClaim claim;
  ASSERT_EQ(ClaimNextRipperEntry(claim), ClaimOutcome::Claimed);
  EXPECT_TRUE(SyncRipListWithQueue());
  EXPECT_EQ(StateOf(index), 0);
  SetClaimProgress(claim, 50);
  EXPECT_TRUE(SyncRipListWithQueue());
  EXPECT_EQ(StateOf(index), 50);
  // Activity is marked when a state moves: from pending to 0 and from 0 to 50. The first poll
  // changed nothing and added none.
  EXPECT_EQ(PollRecorder::activity, 2);

  FinishClaim(claim, true);
  // The poll that sees the completion still answers true. It takes the item out of the queue and
  // ends the player's wait, while the RipList entry remains.
  EXPECT_TRUE(SyncRipListWithQueue());
  EXPECT_EQ(StateOf(index), kRipStateRipped);
  EXPECT_TRUE(ReadQueue().entries.empty());
  EXPECT_EQ(PollRecorder::waitsEnded, std::vector<int32_t>{0});
  EXPECT_EQ(ripList().Count(), 1);
  EXPECT_FALSE(SyncRipListWithQueue());  // everything is settled
  EXPECT_TRUE(PollRecorder::messages.empty());
}

TEST_F(RipperPollTest, FailedRipShowsItsErrorAndKeepsTheEntry)
{
  const int32_t other = QueueTrack("other");
  const int32_t index = QueueTrack("broken");
  RipperQueue queue = ReadQueue();
  // Item 1 is the broken one, since the queue keeps the order in which the tracks were added.
  queue.entries[1].state = kRipStateFailed;
  WriteQueue(queue.entries);

  EXPECT_TRUE(SyncRipListWithQueue());
  ASSERT_EQ(ripList().Count(), 2);
  EXPECT_EQ(StateOf(index), kRipStateFailed);
  EXPECT_EQ(StateOf(other), kRipStatePending);
  ASSERT_EQ(PollRecorder::messages.size(), 1u);
  EXPECT_NE(PollRecorder::messages[0].find(u"broken"), std::u16string::npos);
  const RipperQueue after = ReadQueue();
  ASSERT_EQ(after.entries.size(), 1u);
  EXPECT_EQ(Utf8(after.entries[0].ripPath), RipPath("other"));
  // Only the queue item goes; the audio it named must stay on the disk.
  EXPECT_TRUE(std::filesystem::exists(SharedFile("files/broken.wav")));

  // Settled: later polls neither drop it nor show the error again.
  EXPECT_TRUE(SyncRipListWithQueue());
  EXPECT_EQ(ripList().Count(), 2);
  EXPECT_EQ(PollRecorder::messages.size(), 1u);
  EXPECT_TRUE(IsRippingActive());
  // With the last pending entry set to ripped by hand, only the failed one is left to decide the
  // answer.
  ripList().entries[static_cast<size_t>(other)].state = kRipStateRipped;
  EXPECT_FALSE(IsRippingActive());  // a failed entry is not being ripped
}

TEST_F(RipperPollTest, EntryWithoutQueueItemIsDroppedAndHeartbeatIsStamped)
{
  QueueTrack("kept");
  QueueTrack("lost");
  RipperQueue queue = ReadQueue();
  // Now the second track exists in the RipList alone, which is how an item withdrawn elsewhere
  // looks to the poll.
  queue.entries.pop_back();
  queue.heartbeat = 5;
  // Writing the heartbeat as read keeps the old value 5 in the file. A stamping write would
  // refresh it and hide whether the poll does so.
  ASSERT_TRUE(WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::AsRead));
  EXPECT_TRUE(SyncRipListWithQueue());
  ASSERT_EQ(ripList().Count(), 1);
  EXPECT_EQ(Utf8(ripList().entries[0].path), RipPath("kept"));
  EXPECT_LE(RipperHeartbeatAge(ReadQueue().heartbeat, std::time(nullptr)), 5u);
}

TEST_F(RipperPollTest, PollRunsAtMostOnceASecond)
{
  struct Case {
    int32_t now;
    bool accepted;
  };
  RipperPollPacer pacer;
  // A call is accepted from 100 ticks after the last accepted one: 1100 is exactly 100 after 1000,
  // 1150 only 50 after 1100, and 1300 is 200 after it.
  const std::vector<Case> cases = {
      {1000, false},  // the first call only starts the clock
      {1050, false}, {1099, false}, {1100, true}, {1150, false}, {1300, true},
  };
  for (const Case& c : cases) EXPECT_EQ(pacer.Accept(c.now), c.accepted) << c.now;
  RipperPollPacer wrapping;
  EXPECT_FALSE(wrapping.Accept(0x7FFFFFF0));
  EXPECT_FALSE(wrapping.Accept(0x10));  // 32 ticks across the 31-bit wrap
  // From 0x7FFFFFF0 to 0x60 are 0x70, that is 112 ticks across the wrap, which is enough.
  EXPECT_TRUE(wrapping.Accept(0x60));
}

// ---- Starting Rippers ---------------------------------------------------------------

namespace {

struct LaunchRecorder {
  static inline int launches = 0;
  static inline int running = 0;
  static inline int failAfter = 1000;
  static void Install(int runningNow, int failAfterLaunches = 1000)
  {
    launches = 0;
    running = runningNow;
    failAfter = failAfterLaunches;
    // A failed launch is counted too: with a limit of 1 the second call returns false and the
    // count stands at 2.
    document::shellHooks().LaunchRipper = [] { return ++launches <= failAfter; };
    // The number of running Rippers stays fixed and does not rise with the launches, so the tested
    // code has to keep track of those it starts itself.
    document::shellHooks().CountRunningRippers = [] { return static_cast<int32_t>(running); };
  }
};

}  // namespace

TEST_F(RipperQueueTest, StartsAsManyRippersAsTheQueueWants)
{
  struct Case {
    int32_t processors;
    bool many;
    int32_t queued;
    int running;
    int launched;
  };
  // The expected numbers fit a limit of half the processors but at least one, further limited by
  // the queued entries and reduced by the Rippers already running: with 8 processors and 3
  // running, 4 - 3 = 1. Without the many setting the limit is one.
  const std::vector<Case> cases = {
      {8, false, 10, 0, 1}, {8, true, 10, 0, 4}, {8, true, 2, 0, 2}, {8, true, 10, 3, 1},
      {8, false, 10, 1, 0}, {1, true, 10, 0, 1}, {2, true, 10, 0, 1}, {3, true, 10, 0, 1},
  };
  // The processor count is global, so it is put back at the end for the tests that follow.
  const int32_t saved = LogicalProcessorCount;
  for (const Case& c : cases) {
    LogicalProcessorCount = c.processors;
    SequentialRipping = c.many;
    LaunchRecorder::Install(c.running);
    EXPECT_TRUE(StartRippers(c.queued));
    EXPECT_EQ(LaunchRecorder::launches, c.launched)
        << c.processors << " processors, many " << c.many << ", " << c.queued << " queued, " << c.running << " running";
  }
  LogicalProcessorCount = 8;
  SequentialRipping = true;
  // The limit would allow four Rippers, but only the first launch succeeds.
  LaunchRecorder::Install(0, 1);
  EXPECT_FALSE(StartRippers(10));
  EXPECT_EQ(LaunchRecorder::launches, 2);  // the failed one ends the loop
  LogicalProcessorCount = saved;
}

TEST_F(RipperQueueTest, StartUpTakesUpTheQueueAndItsManyRippersFlag)
{
  const int32_t saved = LogicalProcessorCount;
  LogicalProcessorCount = 8;
  WriteQueue({Entry("/m/a.wav", RipPath("a"), kRipStateRipped), Entry("/m/b.wav", RipPath("b"), 255, kRipperFlagManyRippers),
              Entry("/m/c.wav", RipPath("c"), 40), Entry("/m/d.wav", RipPath("d"))});
  // An old heartbeat is written back unchanged, so the fresh one found below can only come from
  // the start-up.
  RipperQueue stale = ReadQueue();
  stale.heartbeat = 1;
  ASSERT_TRUE(WriteRipperQueue(stale, nullptr, RipperHeartbeatWrite::AsRead));
  LaunchRecorder::Install(0);
  StartRippersForQueue();
  // One entry with the flag is enough to turn the setting on for the whole run, and only then may
  // more than one Ripper start.
  EXPECT_TRUE(SequentialRipping);
  EXPECT_EQ(LaunchRecorder::launches, 3);  // three unfinished entries
  EXPECT_LE(RipperHeartbeatAge(ReadQueue().heartbeat, std::time(nullptr)), 5u);
  LogicalProcessorCount = saved;
}

// ---- Queueing dropped audio -----------------------------------------------------------

namespace {

struct ConversionRecorder {
  static inline std::vector<std::string> sources;
  static void Install()
  {
    sources.clear();
    // Leaves a small file where the converted wave belongs, because a copy already on the disk is
    // how a repeated request is recognised.
    document::audioHooks().ConvertToWave = [](const Text16* audio, const Text16*, const Text16* wave) {
      sources.push_back(Text16ToUtf8(audio));
      std::ofstream(Text16ToUtf8(wave), std::ios::binary) << "RIFF";
      return true;
    };
  }
};

void AcceptRipOptions(bool mono, int32_t row, float start, float end)
{
  // Static, because the lambda captures nothing and runs after this function has returned. Another
  // call replaces the choice for the hook already installed.
  static document::RipOptions chosen;
  chosen = {mono, row, start, end};
  document::shellHooks().RunRipOptionsDialog = [](document::RipOptions& options) {
    options = chosen;
    return true;
  };
}

void AddPending(const std::string& path)
{
  Text16 units[kPathCapacity];
  Text16FromUtf8(units, kPathCapacity, path);
  bool added = false;
  AddPendingFile(units, &added, nullptr);
  // A fatal check needs a function without a result, and it ends only this helper, not the test
  // that calls it.
  ASSERT_TRUE(added) << path;
}

}  // namespace

TEST_F(RipperQueueTest, DroppedAudioIsQueuedWithTheRipOptions)
{
  ConversionRecorder::Install();
  AcceptRipOptions(true, 2, 2.9f, 30.0f);
  LaunchRecorder::Install(0);
  const std::string wave = MakeFile("a/song.wav");
  const std::string first = MakeFile("a/tune.mp3");
  const std::string second = MakeFile("b/tune.mp3");  // another file of the same name
  const std::string rip = MakeFile("c/old.rip");
  for (const std::string& path : {wave, first, second, rip}) AddPending(path);

  ASSERT_TRUE(QueueDroppedAudio());
  // Only the two mp3 files are converted; the wave is queued under its own path, and the Rip file
  // is no audio to be ripped.
  ASSERT_EQ(ConversionRecorder::sources, (std::vector<std::string>{first, second}));
  const RipperQueue queue = ReadQueue();
  ASSERT_EQ(queue.entries.size(), 3u);
  EXPECT_EQ(Utf8(queue.entries[0].audioPath), wave);
  // Two sources named tune.mp3 in different folders need separate copies, or one would be ripped
  // twice and the other not at all.
  EXPECT_NE(Utf8(queue.entries[1].audioPath), Utf8(queue.entries[2].audioPath));
  for (const RipperEntry& entry : queue.entries) {
    EXPECT_EQ(entry.state, kRipStatePending);
    EXPECT_EQ(entry.owner, 0);
    EXPECT_EQ(entry.flags, MakeRipperFlags(true, false, 2));
    EXPECT_FLOAT_EQ(entry.start, 2.0f);
    EXPECT_FLOAT_EQ(entry.end, 30.0f);
    EXPECT_TRUE(IsAcceptableRipPath(entry.ripPath));
  }
  EXPECT_TRUE(Utf8(queue.entries[1].audioPath).starts_with(RipWavesFolder() + "/tune."));
  ASSERT_EQ(ripList().Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ripList().entries[static_cast<size_t>(i)].state, kRipStatePending);
    // The poll matches the two lists by Rip path, so both must hold the same one for each track.
    EXPECT_TRUE(Text16Equal(ripList().entries[static_cast<size_t>(i)].path, queue.entries[static_cast<size_t>(i)].ripPath));
  }
  ASSERT_EQ(PendingFiles.files.size(), 1u);  // the Rip file is left for opening
  EXPECT_EQ(Utf8(PendingFiles.files[0].path), rip);
  // Three entries are queued, but without the Command key a single Ripper works through them.
  EXPECT_EQ(LaunchRecorder::launches, 1);

  // The same files again while their entries are unfinished: nothing new.
  ClearPendingFiles();
  for (const std::string& path : {wave, first}) AddPending(path);
  ASSERT_TRUE(QueueDroppedAudio());
  EXPECT_EQ(ReadQueue().entries.size(), 3u);
  EXPECT_EQ(ripList().Count(), 3);
  // Files that are already queued are also taken off the pending list, so they do not wait there
  // for another attempt.
  EXPECT_TRUE(PendingFiles.files.empty());
}

TEST_F(RipperQueueTest, CommandKeyAsksForManyRippers)
{
  AcceptRipOptions(false, 0, -1.0f, -1.0f);
  KeyMapState keys;
  keys.SetVirtualKeyDown(kKeyCommand, true);
  SetKeyStateSource(&keys);
  AddPending(MakeFile("song.wav"));
  ASSERT_TRUE(QueueDroppedAudio());
  // The key state is a local object, so the source has to be reset before it goes out of scope.
  SetKeyStateSource(nullptr);
  EXPECT_TRUE(SequentialRipping);
  // With no mono, row 0 and nothing else chosen, the flag for many Rippers is the only one set.
  EXPECT_EQ(ReadQueue().entries.at(0).flags, kRipperFlagManyRippers);
}

TEST_F(RipperQueueTest, DeclinedRipOptionsEmptyTheListAndQueueNothing)
{
  AddPending(MakeFile("song.wav"));
  // A Rip file is dropped along with the audio to show that declining clears the whole list, not
  // just the files to be ripped.
  AddPending(MakeFile("old.rip"));
  EXPECT_FALSE(QueueDroppedAudio());
  EXPECT_TRUE(PendingFiles.files.empty());
  EXPECT_TRUE(ReadQueue().entries.empty());
  EXPECT_EQ(ripList().Count(), 0);
}

// A drop that cannot reach the queue file, because another process keeps
// it locked through every retry or because the write fails, adds nothing to
// the RipList, starts no Ripper and tells the user.
TEST_F(RipperQueueTest, AQueueThatStaysBusyOrCannotBeWrittenQueuesNothingAndSaysSo)
{
  AcceptRipOptions(false, 0, -1.0f, -1.0f);
  LaunchRecorder::Install(0);
  SetRipperQueueRetryRule({3, 0, 1});
  for (const bool busy : {true, false}) {
    AddPending(MakeFile("song.wav"));
    AddPending(MakeFile("other.wav"));
    {
      RipperQueueLock other;
      // Optional, so that the limit exists only in the round where the write is to fail. It ends
      // with the block, like the lock, before the queue is read again.
      std::optional<FileSizeLimit> fullDisk;
      if (busy) {
        ASSERT_TRUE(other.TryAcquire());
      } else {
        fullDisk.emplace(10);
      }
      EXPECT_FALSE(QueueDroppedAudio());
    }
    EXPECT_EQ(ripList().Count(), 0) << "busy " << busy;
    EXPECT_TRUE(PendingFiles.files.empty());
    // Launching must wait for a successful write; a Ripper started before it would find nothing to
    // claim.
    EXPECT_EQ(LaunchRecorder::launches, 0);
    EXPECT_TRUE(ReadQueue().entries.empty());
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), u"The audio files could not be queued for ripping.");
  }
  // Each round tells the user once, however many files were dropped and however often the write
  // was tried.
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(RipperQueueTest, FinishedEntriesOfRequeuedAudioLeaveTheQueue)
{
  AcceptRipOptions(false, 0, -1.0f, -1.0f);
  const std::string wave = MakeFile("song.wav");
  WriteQueue({Entry(wave, RipPath("old"), kRipStateRipped)});
  AddPending(wave);
  ASSERT_TRUE(QueueDroppedAudio());
  const RipperQueue queue = ReadQueue();
  // The finished entry gives way to the new one. If it stayed, the queue would hold two entries
  // for the same audio.
  ASSERT_EQ(queue.entries.size(), 1u);
  EXPECT_EQ(queue.entries[0].state, kRipStatePending);
}

TEST_F(RipperQueueTest, CleaningRipWavesKeepsTheCopiesOfUnfinishedEntries)
{
  const std::string waves = RipWavesFolder();
  // The numbered file beside queued.0123.wav shares its base name and is kept with it. The one
  // beside orphan.wav goes, as no unfinished entry refers to that name.
  for (const char* name : {"queued.0123.wav", "queued.0123.1.wav", "done.wav", "orphan.wav", "orphan.1.wav"}) {
    WriteFileBytes(waves + "/" + name, "RIFF");
  }
  RipperQueue queue;
  queue.entries = {Entry(waves + "/queued.0123.wav", RipPath("q")),
                   Entry(waves + "/done.wav", RipPath("d"), kRipStateRipped)};
  CleanRipWavesFolder(queue);
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(waves)) left.push_back(item.path().filename().string());
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"queued.0123.1.wav", "queued.0123.wav"}));
}

TEST_F(RipperQueueTest, WaveCopiesAreNamedBySourcePath)
{
  ConversionRecorder::Install();
  Text16 source[kPathCapacity];
  Text16 same[kPathCapacity];
  Text16 other[kPathCapacity];
  Text16 again[kPathCapacity];
  Text16FromUtf8(source, kPathCapacity, "/a/x.mp3");
  ASSERT_TRUE(MakeWavCopy(source, u".mp3", same));
  Text16FromUtf8(source, kPathCapacity, "/b/x.mp3");
  ASSERT_TRUE(MakeWavCopy(source, u".mp3", other));
  EXPECT_NE(Utf8(same), Utf8(other));
  EXPECT_TRUE(Utf8(same).starts_with(RipWavesFolder() + "/x."));
  // The answer is false, but the name is still filled in, so the caller can find the entry that
  // uses the existing copy.
  EXPECT_FALSE(MakeWavCopy(source, u".mp3", again));  // its copy exists: already queued
  EXPECT_EQ(Utf8(again), Utf8(other));
  EXPECT_FALSE(MakeWavCopy(source, u".txt", again));
}

// ---- Cancelling and finishing -----------------------------------------------------------

TEST_F(RipperPollTest, CancellingAsksThenRemovesEntryAndQueueItem)
{
  QueueTrack("first");
  QueueTrack("second");
  // The first answer declines, and both entries must still be there after it.
  alerts_.ScriptAnswer(1);  // "No"
  CancelRipping(0, true);
  EXPECT_EQ(ripList().Count(), 2);
  alerts_.ScriptAnswer(0);  // "Yes"
  CancelRipping(0, true);
  ASSERT_EQ(ripList().Count(), 1);
  const RipperQueue queue = ReadQueue();
  ASSERT_EQ(queue.entries.size(), 1u);
  EXPECT_EQ(Utf8(queue.entries[0].ripPath), RipPath("second"));
  EXPECT_EQ(PollRecorder::waitsEnded.size(), 2u);
}

TEST_F(RipperPollTest, CancelAllRemovesUnfinishedEntriesAndEndsRippers)
{
  // Static, so that the lambda can reach it without a capture, and set to 0 apart from its
  // definition because it keeps its value when the test is repeated in one process.
  static int terminated = 0;
  terminated = 0;
  document::shellHooks().TerminateRippers = [] { ++terminated; };
  QueueTrack("a");
  QueueTrack("b");
  EXPECT_TRUE(CancelAllRipping());  // no Ripper runs: nothing to ask
  EXPECT_EQ(ripList().Count(), 0);
  EXPECT_TRUE(ReadQueue().entries.empty());
  // Termination is requested even though no Ripper is known to run.
  EXPECT_EQ(terminated, 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RipperQueueTest, FinishAllMarksEveryEntryToFinishEarly)
{
  WriteQueue({Entry("/m/a.wav", RipPath("a"), 20, kRipperFlagSiblingMode), Entry("/m/b.wav", RipPath("b"))});
  alerts_.ScriptAnswer(0);
  FinishAllRipping();
  // The mark is added to the existing flags for running and waiting entries alike; the sibling
  // flag of the first one must survive it.
  for (const RipperEntry& entry : ReadQueue().entries) EXPECT_TRUE(entry.flags & kRipperFlagFinishEarly);
  EXPECT_EQ(ReadQueue().entries[0].flags & kRipperFlagSiblingMode, kRipperFlagSiblingMode);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"finish all Ripping"), std::u16string::npos);
}

