// Timbre training: teaching notes into the training tables and taking the
// steps back, counting taught notes, the self-test report, retraining from
// the model notes, and the model file written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/engine_startup.h"
#include "document/notes_hooks.h"
#include "document/view_hooks.h"
#include "engine/engine_params.h"
#include "notes/timbre_training.h"
#include "timbre_fixture.h"

namespace {

constexpr uint16_t kViolin = 13;
const std::u16string kUndoBufferFull = u"Instrument training undo buffer full. Please save and restart Sonabelle.";

// A third shape beside Falling and Steep: harmonic 2 is about 0.71 of harmonic 1, against 0.5 and
// 0.25. It divides by the root of k, so k must start at 1.
float Root(int k) { return 1.0f / std::sqrt(static_cast<float>(k)); }

// Every value of a group that the model file keeps, and whether it has a
// model note.
struct GroupValues {
  uint8_t noteNumber;
  int32_t instrument;
  uint8_t level;
  std::u16string source;
  float startTime;
  bool hasModelNote;
  // Compares member by member, floats exactly. A value that came back from the file slightly
  // rounded would fail.
  friend bool operator==(const GroupValues&, const GroupValues&) = default;
};

// Plain copies of a description's values, so they can still be compared after the tables have been
// freed or rebuilt.
struct DescriptionValues {
  uint8_t harmonicCount;
  std::vector<float> levels;
  std::vector<float> phaseOffsets;
  float inharmonicityRatio;
  int32_t group;
  friend bool operator==(const DescriptionValues&, const DescriptionValues&) = default;
};

// Keeps the order of the table, so a comparison of two results also notices groups that changed
// places.
std::vector<GroupValues> GroupsOf(const TimbreStore& store)
{
  std::vector<GroupValues> values;
  for (const auto& g : store.groups) {
    values.push_back({g->noteNumber, g->instrument, g->level, std::u16string(Text16View(g->sourceName)),
                      g->startTime, g->modelNote != nullptr});
  }
  return values;
}

std::vector<DescriptionValues> DescriptionsOf(const TimbreStore& store)
{
  std::vector<DescriptionValues> values;
  for (const auto& d : store.descriptions) {
    // Copies the whole arrays, not just harmonicCount entries, so values past the count are
    // compared too.
    values.push_back({d->harmonicCount, std::vector<float>(d->levels, d->levels + kMaxTimbreHarmonics),
                      std::vector<float>(d->phaseOffsets, d->phaseOffsets + kMaxTimbreHarmonics),
                      d->inharmonicityRatio, d->group});
  }
  return values;
}

// A file's UTF-16LE text.
std::u16string WideText(const std::string& bytes)
{
  std::u16string text;
  // Takes two bytes at a time, low byte first: 0x48 0x00 becomes 'H'. A single byte left over at
  // the end is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to uint8_t matter where char is signed: a byte such as 0xE9 would otherwise turn
    // negative and fill the upper bits of the character.
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return text;
}

// Splits at CR LF and keeps empty lines: "a", CR LF, CR LF gives "a" and "". Text after the last
// line end is not returned but fails the check below.
std::vector<std::u16string> Lines(const std::u16string& text)
{
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// The number after a line's label.
double ValueOf(const std::u16string& line, const std::u16string& label)
{
  // A wrong label is reported, yet the conversion still runs. std::stod throws if no number
  // follows, and that ends the test.
  EXPECT_EQ(line.substr(0, label.size()), label);
  return std::stod(U16ToUtf8(line.substr(label.size())));
}

// The tests teach notes made by InstrumentNote into the program's tables or private ones. Teaching
// into the program's tables also pushes undo steps, which live outside the tables and so need a
// cleanup of their own.
class TimbreTrainingTest : public TimbreTest {
 protected:
  void SetUp() override
  {
    TimbreTest::SetUp();
    // Must follow the base SetUp, which provides the track. Teaching copies this name into a
    // group's sourceName.
    Text16Copy(TrackAt(0)->name, kTrackNameCapacity, u"Lesson");
  }

  void TearDown() override
  {
    // Undo steps would carry over to the next test and spoil its step counts.
    ClearTrainingUndo();
    TimbreTest::TearDown();
  }

  // A 0.4 s note of a spectral shape at a pitch, of an instrument.
  std::unique_ptr<HarmonicRecord> InstrumentNote(uint16_t instrument, const std::function<float(int)>& shape,
                                                 float hertz = 440.0f)
  {
    const auto level = Steady(Frames(0.4), 2500.0f);
    auto note = Note(Steady(level.size(), hertz), level, shape);
    // Teaching reads the instrument from candidate 0 and has no argument for it.
    note->candidates[0].instrument = instrument;
    return note;
  }

  static size_t GroupCount() { return GlobalTimbreStore().groups.size(); }
  static size_t DescriptionCount() { return GlobalTimbreStore().descriptions.size(); }
};

// --- Teaching ---------------------------------------------------------------------

TEST_F(TimbreTrainingTest, TeachingAddsAGroupWithTheDescriptionsOfItsWindows)
{
  // The second half sounds otherwise: its windows are new too.
  auto note = InstrumentNote(kFlute, Falling);
  Reshape(*note, HarmonicFrameCount(*note) / 2, Steep);
  AddTimbreDescription(*note, 4, nullptr, 1.25f);

  ASSERT_EQ(GroupCount(), 1u);
  const TimbreGroup& group = *GlobalTimbreStore().groups[0];
  EXPECT_EQ(group.instrument, kFlute);
  // 440 Hz is note number 69.
  EXPECT_EQ(group.noteNumber, 69);
  EXPECT_EQ(group.level, 4);
  EXPECT_EQ(std::u16string(Text16View(group.sourceName)), u"Lesson");
  EXPECT_EQ(group.startTime, 1.25f);
  // A level above 0 keeps a model note in the group. It is an object of its own, so both it and
  // the taught note are checked for their instrument.
  ASSERT_NE(group.modelNote, nullptr);
  EXPECT_EQ(group.modelNote->candidates[0].instrument, kFlute);
  EXPECT_EQ(note->candidates[0].instrument, kFlute) << "the taught note keeps its instrument";
  EXPECT_GE(DescriptionCount(), 2u);
  for (const auto& description : GlobalTimbreStore().descriptions) EXPECT_EQ(description->group, 0);
  // One call is one undo step, however many windows it added.
  EXPECT_EQ(TrainingUndoStepCount(), 1);

  // Level 0 teaches without keeping the note.
  AddTimbreDescription(*InstrumentNote(kTrumpet, Steep), 0, nullptr, 2.0f);
  ASSERT_EQ(GroupCount(), 2u);
  EXPECT_EQ(GlobalTimbreStore().groups[1]->modelNote, nullptr);
}

TEST_F(TimbreTrainingTest, EdgeCasesOfTeaching)
{
  struct Teaching {
    uint16_t instrument;
    int32_t level;
    float startTime;
  };
  // In the first case the start time 1.0 is the same twice, so the second teaching replaces
  // instrument and level in the existing group. In the second case the start time differs, but the
  // windows are already known, so no group is added and the old one keeps level 5 and not 2.
  const struct {
    const char* what;
    bool fullUndoBuffer;
    std::vector<Teaching> teachings;  // all of the 1/k shape at 440 Hz
    uint16_t instrument;              // of the one group at the end
    uint8_t level;
    int32_t undoSteps;
    std::vector<std::u16string> messages;
  } cases[] = {
      {"the same note twice only updates its group", false, {{kFlute, 3, 1.0f}, {kTrumpet, 4, 1.0f}}, kTrumpet, 4, 2, {}},
      // (Windows taught at level 5 count in full: those of lower levels are
      // weighted down in the search.)
      {"a note like one taught adds nothing", false, {{kFlute, 5, 1.0f}, {kFlute, 2, 5.0f}}, kFlute, 5, 2, {}},
      {"with the undo buffer full a step still teaches", true, {{kFlute, 3, 1.0f}}, kFlute, 3, kTrainingUndoSteps,
       {kUndoBufferFull}},
  };
  for (const auto& c : cases) {
    GlobalTimbreStore().groups.clear();
    GlobalTimbreStore().descriptions.clear();
    ClearTrainingUndo();
    // Fills the buffer with empty steps up to its limit. The teaching after that still changes the
    // tables, but the step count stays at kTrainingUndoSteps.
    if (c.fullUndoBuffer) {
      for (int32_t i = 0; i < kTrainingUndoSteps; ++i) PushTrainingUndo(nullptr);
    }
    // Messages pile up over the cases, so each case remembers where its own begin.
    const size_t messages = Messages().size();
    size_t firstDescriptions = 0;
    for (const Teaching& t : c.teachings) {
      AddTimbreDescription(*InstrumentNote(t.instrument, Falling), t.level, nullptr, t.startTime);
      // Holds the count after the first teaching that stored something. The later ones must leave
      // it as it is.
      if (firstDescriptions == 0) firstDescriptions = DescriptionCount();
    }
    ASSERT_EQ(GroupCount(), 1u) << c.what;
    EXPECT_EQ(GlobalTimbreStore().groups[0]->instrument, c.instrument) << c.what;
    EXPECT_EQ(GlobalTimbreStore().groups[0]->level, c.level) << c.what;
    EXPECT_GT(firstDescriptions, 0u) << c.what;
    EXPECT_EQ(DescriptionCount(), firstDescriptions) << c.what;
    // A teaching that adds no group or window still takes a step, hence 2 in the first two cases.
    EXPECT_EQ(TrainingUndoStepCount(), c.undoSteps) << c.what;
    const std::vector<std::u16string> shown = Messages();
    EXPECT_EQ(std::vector<std::u16string>(shown.begin() + static_cast<std::ptrdiff_t>(messages), shown.end()), c.messages)
        << c.what;
  }
}

TEST_F(TimbreTrainingTest, FullTablesEndTeachingWithAMessage)
{
  TimbreStore store = PrivateTimbreStore();
  // Room for one group: the trumpet is refused before any of its windows are looked at.
  store.groupCapacity = 1;
  AddTimbreDescription(*InstrumentNote(kFlute, Falling), 5, &store, 1.0f);
  AddTimbreDescription(*InstrumentNote(kTrumpet, Steep), 5, &store, 2.0f);
  EXPECT_EQ(store.groups.size(), 1u);
  store.groupCapacity = 2;
  // The second group now fits, but the limit equals the descriptions already stored, so the
  // refusal comes one stage later, at the first new window.
  store.descriptionCapacity = store.descriptions.size();
  AddTimbreDescription(*InstrumentNote(kTrumpet, Steep), 5, &store, 2.0f);
  EXPECT_EQ(store.groups.size(), 2u) << "the group is made before the first description is refused";
  EXPECT_EQ(store.descriptions.size(), store.descriptionCapacity);
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{u"Out of space to store new timbre group descriptions",
                                                     u"Out of space to store new timbre descriptions"}));
  EXPECT_EQ(TrainingUndoStepCount(), 0) << "private tables push no undo step";
  EXPECT_EQ(GroupCount(), 0u);
}

TEST_F(TimbreTrainingTest, UndoTakesBackOneStepAtATimeAndMatchesAgain)
{
  std::vector<int32_t> droppedImages;
  static std::vector<int32_t>* dropped = nullptr;
  // The lambda has no captures and reaches the local list through this static pointer. The hook
  // must therefore be taken out before the list goes out of scope, which the last line of the test
  // does.
  dropped = &droppedImages;
  document::viewHooks().ClearNoteImageCache = [](int32_t key) { dropped->push_back(key); };

  AddTimbreDescription(*InstrumentNote(kFlute, Falling), 5, nullptr, 1.0f);
  const size_t firstDescriptions = DescriptionCount();
  AddTimbreDescription(*InstrumentNote(kTrumpet, Steep), 5, nullptr, 2.0f);
  ASSERT_EQ(GroupCount(), 2u);
  ASSERT_GT(DescriptionCount(), firstDescriptions);

  // A note of the Rip that matching takes to be a flute.
  ASSERT_TRUE(WVAddNote(0, 0));
  NoteRecord& ripNote = TrackAt(0)->noteArrays[0].notes[0];
  ripNote.end = ripNote.firstEnd = 0.4f;
  // Labelled a violin on purpose, with the shape the flute was taught. Its number can become
  // kFlute just by matching again.
  ripNote.analysis = InstrumentNote(kViolin, Falling, 445.0f);
  ripNote.analysisCount = 1;

  const uint16_t maxNotesOption = MaxNotesRipOption;  // the training's matching raises it
  // Takes back the trumpet, the latest step. Its group and its descriptions go together and leave
  // the counts as they were after the flute.
  UndoTraining(nullptr);
  EXPECT_EQ(GroupCount(), 1u);
  EXPECT_EQ(DescriptionCount(), firstDescriptions);
  EXPECT_EQ(ripNote.analysis->candidates[0].instrument, kFlute) << "matching ran again";
  // One call with key -1, not one for each note.
  EXPECT_EQ(droppedImages, std::vector<int32_t>{-1});

  UndoTraining(nullptr);
  EXPECT_EQ(GroupCount(), 0u);
  EXPECT_EQ(DescriptionCount(), 0u);
  EXPECT_EQ(alerts_.Bells(), 0);
  // With no step left nothing can be taken back, and the bell rings once. The two undos before
  // were silent.
  UndoTraining(nullptr);
  EXPECT_EQ(alerts_.Bells(), 1);
  MaxNotesRipOption = maxNotesOption;
  document::viewHooks() = {};
}

TEST_F(TimbreTrainingTest, CountTimbreGroupsByNoteNumberAndLevel)
{
  const struct {
    uint16_t instrument;
    uint8_t noteNumber;
    uint8_t level;
  } groups[] = {{kViolin, 69, 3}, {kViolin, 69, 5}, {kViolin, 72, 3}, {kFlute, 69, 3}};
  for (const auto& g : groups) {
    auto group = std::make_unique<TimbreGroup>();
    group->instrument = g.instrument;
    group->noteNumber = g.noteNumber;
    group->level = g.level;
    GlobalTimbreStore().groups.push_back(std::move(group));
  }
  // A 0 for note number or level matches any value: violin, 69, 0 counts the groups of levels 3
  // and 5, and violin, 0, 3 those of notes 69 and 72.
  const struct {
    uint16_t instrument;
    uint8_t noteNumber;
    uint8_t level;
    uint32_t count;
  } queries[] = {{kViolin, 0, 0, 3}, {kViolin, 69, 3, 1}, {kViolin, 69, 0, 2},
                 {kViolin, 0, 3, 2}, {kFlute, 0, 0, 1},   {kViolin, 60, 0, 0}};
  for (const auto& q : queries) {
    // Converted to int, because a stream prints uint8_t as a character.
    EXPECT_EQ(CountTimbreGroups(q.instrument, q.noteNumber, q.level), q.count)
        << q.instrument << " " << int(q.noteNumber) << " " << int(q.level);
  }
}

// --- Self-test and retraining -------------------------------------------------------

TEST_F(TimbreTrainingTest, SelfTestReportsHowWellEachTaughtInstrumentIsRecognised)
{
  // Instrument 30 has a model row without a name: the report takes its
  // catalogue name.
  ASSERT_EQ(FindOrAddCatalogueInstrument(u"Harp", MakeRGBColor(1, 2, 3), 6, 0), 30);
  SetInstrumentModelRow(30, nullptr, 21, 108, 108, 0, {8, 1, 4, 1, 0, 8});
  // Two taught notes of each shape, and one read from a file (no model note).
  Teach(*InstrumentNote(kTrumpet, Steep), kTrumpet, 69, 5, true);
  Teach(*InstrumentNote(kTrumpet, Steep, 445.0f), kTrumpet, 69, 5, true);
  Teach(*InstrumentNote(30, Root), 30, 69, 5, true);
  Teach(*InstrumentNote(kFlute, Falling), kFlute, 69, 5, true);
  Teach(*InstrumentNote(30, Root, 445.0f), 30, 69, 5, true);
  Teach(*InstrumentNote(kFlute, Falling, 445.0f), kFlute, 69, 5, true);
  // This group counts among the 7 notes taught, but without a model note it gets no block of its
  // own in the report. It shares the flute's shape.
  Teach(*InstrumentNote(kViolin, Falling), kViolin, 69, 5, false);

  RunInstrumentSelfTest();

  const std::optional<std::string> bytes = ReadSharedFile("InstSelfTest.txt");
  ASSERT_TRUE(bytes);
  const std::vector<std::u16string> lines = Lines(WideText(*bytes));
  // Each text's own line ends, then the one its writing adds.
  ASSERT_EQ(lines.size(), 2u + 3u + 5u + 3u * 7u);
  EXPECT_EQ(lines[0], u"Number of notes taught: 7");
  EXPECT_EQ(lines[1], u"");
  EXPECT_EQ(lines[2], u"Number of timbre descriptions: " + Utf8ToU16(std::to_string(DescriptionCount())));
  // Joining two lines and comparing with an empty text checks that both are blank.
  EXPECT_EQ(lines[3] + lines[4], u"");
  const double overallRatio = ValueOf(lines[5], u"Overall ratio: ");
  const double overallMatch = ValueOf(lines[6], u"Overall match score: ");
  const double overallMismatch = ValueOf(lines[7], u"Overall mismatch score: ");
  EXPECT_EQ(lines[8] + lines[9], u"");

  double matchSum = 0.0;
  double mismatchSum = 0.0;
  const std::u16string names[] = {u"Flute", u"Trumpet", u"Harp"};  // by number; the Violin has no model note
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 10 + 7 * i;
    EXPECT_EQ(lines[at], names[i]);
    EXPECT_EQ(lines[at + 1], u"-");
    const double ratio = ValueOf(lines[at + 2], u"Ratio: ");
    const double match = ValueOf(lines[at + 3], u"Match score: ");
    const double mismatch = ValueOf(lines[at + 4], u"Mismatch score: ");
    EXPECT_EQ(lines[at + 5] + lines[at + 6], u"");
    EXPECT_GT(match, 0.9) << i << ": recognised by its twin note";
    EXPECT_LT(mismatch, match) << i;
    // The printed numbers are rounded, so the ratio is compared within 1 % of itself and not by a
    // fixed amount.
    EXPECT_NEAR(ratio, match / mismatch, 0.01 * ratio) << i;
    matchSum += match;
    mismatchSum += mismatch;
  }
  // The overall scores are plain means over the three instruments that are reported.
  EXPECT_NEAR(overallMatch, matchSum / 3, 0.002);
  EXPECT_NEAR(overallMismatch, mismatchSum / 3, 0.002);
  // The overall ratio comes from the two means. It is not the mean of the three ratios.
  EXPECT_NEAR(overallRatio, overallMatch / overallMismatch, 0.01 * overallRatio);
}

TEST_F(TimbreTrainingTest, RetrainingFromModelNotesGivesBackTheSameTables)
{
  // A group read from a file stays as it was; the taught ones are taught
  // again, level by level and the voices last.
  Teach(*InstrumentNote(kTrumpet, Steep), kTrumpet, 69, 5, false);
  AddTimbreDescription(*InstrumentNote(kFlute, Falling), 5, nullptr, 1.0f);
  AddTimbreDescription(*InstrumentNote(kVoice, Root), 5, nullptr, 2.0f);
  // The lists are compared by position, so the notes are taught in the order retraining takes
  // them: level 5 before level 3, and the voice after the flute.
  AddTimbreDescription(*InstrumentNote(kViolin, Falling, 660.0f), 3, nullptr, 3.0f);
  ASSERT_EQ(GroupCount(), 4u);
  // Copied beforehand, since retraining rebuilds the tables in place.
  const std::vector<GroupValues> groups = GroupsOf(GlobalTimbreStore());
  const std::vector<DescriptionValues> descriptions = DescriptionsOf(GlobalTimbreStore());

  RetrainFromModelNotes();

  EXPECT_EQ(GroupsOf(GlobalTimbreStore()), groups);
  EXPECT_EQ(DescriptionsOf(GlobalTimbreStore()), descriptions);
  // Retraining also leaves a fresh self-test report behind.
  EXPECT_TRUE(ReadSharedFile("InstSelfTest.txt"));
}

// --- The model file -----------------------------------------------------------------

TEST_F(TimbreTrainingTest, WrittenModelFileReadsBackEveryField)
{
  TimbreStore& store = GlobalTimbreStore();
  const struct {
    uint8_t noteNumber;
    int32_t instrument;
    uint8_t level;
    std::u16string source;
    float startTime;
  } groups[] = {{60, 3, 5, u"Song", 1.5f}, {69, kViolin, 2, u"", 0.25f}, {45, 0, 1, std::u16string(127, u'x'), 7.0f}};
  for (const auto& g : groups) {
    auto group = std::make_unique<TimbreGroup>();
    group->noteNumber = g.noteNumber;
    group->instrument = g.instrument;
    group->level = g.level;
    Text16CopyView(group->sourceName, kTimbreSourceNameCapacity, g.source);
    group->startTime = g.startTime;
    store.groups.push_back(std::move(group));
  }
  // The smallest count, a middle one and the largest the arrays can hold.
  const uint8_t harmonicCounts[] = {0, 3, kMaxTimbreHarmonics};
  for (int32_t i = 0; i < 3; ++i) {
    auto description = std::make_unique<TimbreDescription>();
    description->harmonicCount = harmonicCounts[i];
    for (int32_t k = 0; k < harmonicCounts[i]; ++k) {
      // Each value depends on both the harmonic and the description, so a mix-up shows: harmonic
      // index 1 of description 1 has 500 + 1 = 501.
      description->levels[k] = 1000.0f / static_cast<float>(k + 1) + static_cast<float>(i);
      description->phaseOffsets[k] = -0.01f * static_cast<float>(k * (i + 1));
    }
    description->inharmonicityRatio = 0.125f * static_cast<float>(i);
    // The group indices run backwards, 2, 1, 0. Were they equal to the positions, a reader that
    // ignored the stored index could pass.
    description->group = 2 - i;
    store.descriptions.push_back(std::move(description));
  }
  const std::vector<GroupValues> written = GroupsOf(store);
  const std::vector<DescriptionValues> writtenDescriptions = DescriptionsOf(store);

  // A null result means the file was written.
  ASSERT_EQ(WriteInstrumentModelFile(Text16Path(SharedFile("models.idat")).data()), nullptr);
  const std::string bytes = ReadSharedFile("models.idat").value_or("");
  ASSERT_GE(bytes.size(), 4u);
  // The length is given because the text contains zero bytes, which would end a plain literal. The
  // file starts with 7 as a little-endian 32-bit number.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x07\0\0\0", 4));
  // The name with ".tmp" must be gone once writing has succeeded.
  EXPECT_FALSE(std::filesystem::exists(SharedFile("models.idat.tmp")));

  // Empties the tables first, so what is compared afterwards must come from the file. Loading also
  // fills the model rows, as the guitar's name shows.
  FreeInstrumentModels();
  LoadModels();
  EXPECT_EQ(GroupsOf(store), written);
  EXPECT_EQ(DescriptionsOf(store), writtenDescriptions);
  ASSERT_NE(InstrumentModelRow(4), nullptr);
  EXPECT_EQ(std::u16string(Text16View(InstrumentModelRow(4)->name.get())), u"Guitar");
}

TEST_F(TimbreTrainingTest, ShutDownWritesNoModelFileWhileTrainingIsOff)
{
  AddTimbreDescription(*InstrumentNote(kFlute, Falling), 5, nullptr, 1.0f);
  ASSERT_EQ(GroupCount(), 1u);
  // Something has been taught, so there would be data to save. Neither file may appear all the
  // same.
  EngineShutdown();
  EXPECT_FALSE(std::filesystem::exists(SharedFile("idat")));
  EXPECT_FALSE(std::filesystem::exists(SharedFile("idat_training")));
}

}  // namespace
