// The instrument-data tool: its plan, the road from rendered notes to a
// model file (on the small General-MIDI soundfont that CI installs) and the
// shipped model file.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/harmonic_record.h"
#include "document/track_store.h"
#include "model_training.h"
#include "note_render.h"
#include "notes/instrument_models.h"
#include "platform/alerts.h"
#include "platform/text16.h"
#include "training_plan.h"

namespace fs = std::filesystem;

namespace {

const fs::path kResources = SONABELLE_RESOURCES;
const fs::path kShippedPlan = SONABELLE_INSTRUMENT_PLAN;
const std::string kSmallSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// An unopened file gives an empty vector instead of an error, so a caller that compares two files
// has to check the size first: two missing files would compare equal.
std::vector<char> FileBytes(const fs::path& path)
{
  std::ifstream file(path, std::ios::binary);
  // istreambuf_iterator hands over raw bytes, so whitespace and zero bytes in the binary file are
  // kept.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A refused line is recorded as a test failure, yet the entry is still returned and the test goes
// on. Comment lines and blank lines count as parsed and come back with type 0.
PlanEntry Entry(const std::string& line)
{
  PlanEntry entry;
  std::string error;
  EXPECT_TRUE(ParsePlanLine(line, entry, error)) << line << ": " << error;
  return entry;
}

// The loader takes the path without the ".idat" extension: a model written as "smoke.idat" is
// loaded as "smoke". A base that names no file leaves the built-in rows, which is how the tests
// reset the models.
void LoadModels(const fs::path& basePath)
{
  Text16 path[kPathCapacity] = {};
  Text16FromFileName(path, kPathCapacity, basePath.string());
  LoadInstrumentModels(path);
}

// The plan checks need only the built-in rows.
class InstrumentPlanTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable string
    // that lives through the call. The path then copies the finished name.
    std::string pattern = (fs::temp_directory_path() / "sonabelle-instrument-plan-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // ParsePlanLine checks the type and the pitch range against the model rows, so these must be
    // loaded before a plan line is parsed.
    LoadModels(root_ / "absent");
  }
  void TearDown() override
  {
    // The error_code overload does not throw when an entry cannot be removed, so cleaning up
    // cannot end the test in an exception.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
};

// A started engine whose shared folder lies in a temporary folder, with a
// recording alert backend.
class InstrumentDataTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "sonabelle-instrument-data-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "renders");
    // The backend goes in before the engine starts, so that alerts raised during the start are
    // recorded too.
    InstallAlertBackend(&alerts_);
    StartTrainingEngine((root_ / "data").string());
  }
  void TearDown() override
  {
    // The installed pointer refers to a member of this fixture and must be withdrawn before the
    // fixture is destroyed.
    InstallAlertBackend(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string Renders() const { return (root_ / "renders").string(); }

  // Teaches the plan from a fresh synthesizer into emptied tables.
  TrainingCounts Teach(const std::vector<PlanEntry>& plan)
  {
    // Descriptions refer to their group by index, so both tables are emptied together. The
    // capacity is left alone, which lets a test lower it before teaching.
    GlobalTimbreStore().groups.clear();
    GlobalTimbreStore().descriptions.clear();
    NoteRenderer renderer(kSmallSoundfont);
    EXPECT_TRUE(renderer.Ready()) << kSmallSoundfont << " is missing (scripts/install-deps installs it)";
    return TeachPlan(plan, renderer, Renders(), stdout);
  }

  fs::path root_;
  ScriptedAlertBackend alerts_;
};

// Piano and flute at the same two pitches, with the pitch between them
// held out.
const char* const kSmokePlan[] = {"3 1 72-76/4 100 0.4 0.1 3", "9 74 72-76/4 100 0.4 0.1 3"};

// Each line teaches pitches 72 and 76 at one velocity, so the two entries make 4 renders; the
// held-out pitch of both is 74.
std::vector<PlanEntry> SmokePlan()
{
  std::vector<PlanEntry> plan;
  for (const char* line : kSmokePlan) plan.push_back(Entry(line));
  return plan;
}

// --- The plan -----------------------------------------------------------------------------------

TEST_F(InstrumentPlanTest, PlanLineGivesItsFieldsAndPitches)
{
  // The range 60-72 in steps of 4 teaches 60, 64, 68 and 72. The held-out pitches lie half a step
  // above each taught one but the last: 62, 66 and 70. Leading blanks and the trailing comment are
  // ignored.
  const PlanEntry entry = Entry("  9 74 60-72/4 80,110 0.5 0.25 4  # flute");
  EXPECT_EQ(entry.type, 9);
  EXPECT_EQ(entry.program, 74);
  EXPECT_EQ(entry.Pitches(), (std::vector<int32_t>{60, 64, 68, 72}));
  EXPECT_EQ(entry.HeldOutPitches(), (std::vector<int32_t>{62, 66, 70}));
  EXPECT_EQ(entry.velocities, (std::vector<int32_t>{80, 110}));
  EXPECT_DOUBLE_EQ(entry.heldSeconds, 0.5);
  EXPECT_DOUBLE_EQ(entry.releaseSeconds, 0.25);
  EXPECT_EQ(entry.level, 4);
  EXPECT_EQ(Entry("# only a comment").type, 0);
  EXPECT_EQ(Entry("").type, 0);
}

TEST_F(InstrumentPlanTest, PlanLineRefusesWhatCannotBeTaught)
{
  // Each line breaks one rule, and its message is a fragment that the error must contain, so the
  // wording around it may change. The "nan" case matters because every ordered comparison with NaN
  // is false: a test for "zero or less" alone would let it through.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"3 1 48-60/4 100 0.6 0.3", "expected 7 fields"},
      {"0 1 48-60/4 100 0.6 0.3 3", "not a pitched built-in"},
      {"19 1 48-60/4 100 0.6 0.3 3", "not a pitched built-in"},
      {"20 1 48-60/4 100 0.6 0.3 3", "not a pitched built-in"},
      {"30 1 48-60/4 100 0.6 0.3 3", "not a pitched built-in"},
      {"3 129 48-60/4 100 0.6 0.3 3", "not a General-MIDI program"},
      {"3 0 48-60/4 100 0.6 0.3 3", "not a General-MIDI program"},
      {"9 74 48-60/4 100 0.6 0.3 3", "inside 60-103"},  // flute starts at 60
      {"3 1 60-48/4 100 0.6 0.3 3", "not a pitch range"},
      {"3 1 48-60/0 100 0.6 0.3 3", "not a pitch range"},
      {"3 1 48-x/4 100 0.6 0.3 3", "not a pitch range"},
      {"3 1 48-60/4 0 0.6 0.3 3", "velocities"},
      {"3 1 48-60/4 80,90,100 0.6 0.3 3", "velocities"},
      {"3 1 48-60/4 100 0 0.3 3", "held length"},
      {"3 1 48-60/4 100 nan 0.3 3", "held length"},
      {"3 1 48-60/4 100 0.6 -1 3", "release"},
      {"3 1 48-60/4 100 0.6 0.3 6", "teaching level"},
  };
  for (const auto& c : cases) {
    // Entry and error are new for each case, so a message left by an earlier line cannot satisfy a
    // later one.
    PlanEntry entry;
    std::string error;
    EXPECT_FALSE(ParsePlanLine(c.line, entry, error)) << c.line;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.line << " -> " << error;
  }
}

TEST_F(InstrumentPlanTest, PlanFileNamesTheBadLine)
{
  const fs::path path = root_ / "plan.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // plan is read.
  std::ofstream(path) << "# plan\n3 1 48-60/4 100 0.6 0.3 3\n3 1 48-60/4 100 0.6 0.3 9\n";
  std::vector<PlanEntry> plan;
  std::string error;
  EXPECT_FALSE(ReadTrainingPlan(path.string(), plan, error));
  EXPECT_EQ(error.rfind(path.string() + ":3: ", 0), 0u) << error;

  // Reopening truncates the file. A plan holding only comments is refused just like a missing one.
  std::ofstream(path) << "# nothing to teach\n";
  EXPECT_FALSE(ReadTrainingPlan(path.string(), plan, error));
  EXPECT_FALSE(ReadTrainingPlan((root_ / "missing.txt").string(), plan, error));
}

TEST_F(InstrumentPlanTest, ShippedPlanFitsTheTrainingTables)
{
  std::vector<PlanEntry> plan;
  std::string error;
  ASSERT_TRUE(ReadTrainingPlan(kShippedPlan.string(), plan, error)) << error;
  size_t renders = 0;
  // An entry is rendered once for each pair of pitch and velocity: 4 pitches at 2 velocities make
  // 8 renders. The limit below leaves room for every render to open a group of its own.
  for (const PlanEntry& entry : plan) renders += entry.Pitches().size() * entry.velocities.size();
  EXPECT_LE(renders, kMaxTimbreGroups);
}

// --- The road ----------------------------------------------------------------------------------

TEST_F(InstrumentDataTest, TaughtModelReadsBackAndRecognisesHeldOutPitches)
{
  const std::vector<PlanEntry> plan = SmokePlan();
  const TrainingCounts counts = Teach(plan);
  EXPECT_EQ(counts.renders, 4);
  EXPECT_EQ(counts.taught, 4);
  EXPECT_FALSE(counts.tableFull);
  ASSERT_GT(counts.groups, 0u);
  ASSERT_GE(counts.descriptions, counts.groups);

  std::string error;
  ASSERT_TRUE(FinishModelData((root_ / "smoke.idat").string(), root_.string(), error)) << error;
  EXPECT_TRUE(fs::exists(root_ / "InstSelfTest.txt"));

  // Loading has to replace the taught tables with those of the file. If it appended to them, the
  // sizes below would exceed the counts.
  LoadModels(root_ / "smoke");
  const TimbreStore& store = GlobalTimbreStore();
  EXPECT_EQ(store.groups.size(), counts.groups);
  EXPECT_EQ(store.descriptions.size(), counts.descriptions);
  for (const auto& group : store.groups) EXPECT_TRUE(group->instrument == 3 || group->instrument == 9);

  NoteRenderer renderer(kSmallSoundfont);
  for (const PlanEntry& entry : plan) {
    const int32_t pitch = entry.HeldOutPitches().front();
    const int32_t note = RenderAndRip(renderer, entry, pitch, entry.velocities.front(), Renders());
    // A negative result means that no note was obtained, so the test stops before scoring with it
    // as an index.
    ASSERT_GE(note, 0) << RenderName(entry, pitch, 100);
    EXPECT_EQ(ScoreNoteAlone(note), entry.type) << RenderName(entry, pitch, 100);
  }
}

// Each run is a process of its own, as `make model-data` runs the tool.
TEST_F(InstrumentDataTest, TwoRunsWriteIdenticalModelFiles)
{
  const fs::path plan = root_ / "plan.txt";
  std::ofstream(plan) << "3 1 60 100 0.4 0.1 3\n9 74 64 100 0.4 0.1 3\n";
  for (const char* name : {"first", "second"}) {
    // The paths in the temporary folder are quoted for the shell. Each run gets its own output
    // file and work folder, so the second cannot reuse anything from the first. Only standard
    // output is discarded; error messages still reach the test log.
    const std::string command = std::string("'") + SONABELLE_INSTRUMENT_TOOL + "' --soundfont " + kSmallSoundfont +
                                " --plan '" + plan.string() + "' --output '" + (root_ / name).string() +
                                ".idat' --work '" + (root_ / name).string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::vector<char> first = FileBytes(root_ / "first.idat");
  // The size check keeps two empty or missing files from passing as identical.
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(first, FileBytes(root_ / "second.idat"));
}

// Every rip starts from nothing: a note ripped first, then again after a
// longer one, gives the same notes both times. (A fresh synthesizer for each
// render gives the same samples.)
TEST_F(InstrumentDataTest, RipsOfOneRenderGiveTheSameNotesFirstAndLast)
{
  const auto ripNotes = [this](const char* line) {
    NoteRenderer renderer(kSmallSoundfont);
    const PlanEntry entry = Entry(line);
    EXPECT_GE(RenderAndRip(renderer, entry, 60, 100, Renders()), 0) << line;
    std::vector<std::array<float, 3>> notes;
    const NoteArray& array = TrackAt(-1)->noteArrays[0];
    for (int32_t i = 0; i < array.count; ++i) {
      // The values are compared as exact floats, so even a tiny influence of an earlier rip shows
      // up.
      notes.push_back({array.notes[i].start, array.notes[i].end, array.notes[i].frequency});
    }
    return notes;
  };
  const auto first = ripNotes("3 1 60 100 0.4 0.1 3");
  ASSERT_FALSE(first.empty());
  // The result is dropped on purpose: this longer rip only serves to leave state behind that could
  // disturb the next one.
  ripNotes("3 1 60 100 1.5 0.1 3");
  EXPECT_EQ(ripNotes("3 1 60 100 0.4 0.1 3"), first);
}

TEST_F(InstrumentDataTest, FullTableStopsTeachingWithTheMessage)
{
  // The plan asks for pitches 48, 60 and 72. The first render fills the only group, the second
  // finds the table full, and teaching stops before the third, hence 2 renders and 1 group.
  GlobalTimbreStore().groupCapacity = 1;
  const TrainingCounts counts = Teach({Entry("3 1 48-72/12 100 0.4 0.1 3")});
  // The store is global, so the capacity is restored before the checks; otherwise later tests
  // would inherit the limit of 1.
  GlobalTimbreStore().groupCapacity = kMaxTimbreGroups;
  EXPECT_TRUE(counts.tableFull);
  EXPECT_EQ(counts.renders, 2);
  EXPECT_EQ(counts.groups, 1u);
  bool shown = false;
  for (const AlertRequest& alert : alerts_.Requests()) {
    shown = shown || alert.message.find(u"Out of space to store new timbre group descriptions") != std::u16string::npos;
  }
  EXPECT_TRUE(shown);
}

// --- The shipped file --------------------------------------------------------------------------

struct RowValues {
  std::string name;
  uint8_t lowest, upper, top;
  int32_t flags;
  float limits[6];
  bool operator==(const RowValues&) const = default;
};

// The rows are copied by value because a later load may change them in place. A row without a name
// gives an empty string.
std::vector<RowValues> BuiltInRows()
{
  std::vector<RowValues> rows;
  for (uint32_t k = 0; k < kBuiltInInstrumentModels; ++k) {
    const InstrumentModel* row = InstrumentModelRow(k);
    rows.push_back({row->name ? Text16ToUtf8(row->name.get()) : "", row->lowestNote, row->upperNote, row->topNote,
                    row->flags,
                    {row->maxAttackRatio, row->maxVibratoDepth, row->maxPitchSpread, row->maxTimbreChange,
                     row->minDuration, row->maxSpreadRate}});
  }
  return rows;
}

TEST_F(InstrumentDataTest, ShippedModelFileLoadsWhole)
{
  const std::vector<char> shipped = FileBytes(kResources / "idat");
  ASSERT_GE(shipped.size(), 4u) << "resources/idat is missing (make model-data)";
  uint32_t version = 0;
  // memcpy reads the leading four bytes as an integer without relying on the alignment of the char
  // buffer.
  std::memcpy(&version, shipped.data(), 4);
  EXPECT_EQ(version, kModelFileVersion);

  // The rows are captured with no model file loaded and compared after the load with a null path,
  // which leaves the choice of file to the loader. Loading must fill the timbre tables and leave
  // the built-in rows as they were.
  LoadModels(root_ / "absent");
  const std::vector<RowValues> builtIn = BuiltInRows();
  LoadInstrumentModels(nullptr);
  EXPECT_EQ(BuiltInRows(), builtIn);

  const TimbreStore& store = GlobalTimbreStore();
  ASSERT_GT(store.groups.size(), 0u);
  EXPECT_LE(store.groups.size(), kMaxTimbreGroups);
  EXPECT_LE(store.descriptions.size(), kMaxTimbreDescriptions);
  for (const auto& group : store.groups) {
    const InstrumentModel* row = InstrumentModelRow(static_cast<uint32_t>(group->instrument));
    ASSERT_NE(row, nullptr) << group->instrument;
    EXPECT_EQ(row->flags & ModelUnpitched, 0) << group->instrument;
  }
  for (const auto& description : store.descriptions) {
    // The group is an index into the groups table, so it must lie between 0 and the table size
    // less one.
    EXPECT_GE(description->group, 0);
    EXPECT_LT(static_cast<size_t>(description->group), store.groups.size());
  }
  // Written back, the tables fill as many bytes as the shipped file: the
  // reader dropped nothing (it folds twin types, so the values may differ).
  Text16 path[kPathCapacity] = {};
  // Unlike the loader, the writer takes the full file name with its extension, and it returns null
  // on success.
  Text16FromFileName(path, kPathCapacity, (root_ / "again.idat").string());
  ASSERT_EQ(WriteInstrumentModelFile(path), nullptr);
  EXPECT_EQ(FileBytes(root_ / "again.idat").size(), shipped.size());
}

}  // namespace
