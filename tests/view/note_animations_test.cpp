// Note animations on small hand-built notes with the fake clock: adding,
// replacing and ending items, the chord and harmony-group highlights of
// playback, what items do to a drawn column, and the view's hooks that
// selection and the engine reach them through.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "document/note_selection.h"
#include "document/view_hooks.h"
#include "note_image_fixture.h"
#include "view/view_hooks_install.h"

namespace {

// Kinds in stored order, so comparing the result checks the order of the items as well as which
// are there. Removing items closes the gap and new ones go to the end, which is what the reordered
// lists below show.
std::vector<int32_t> KindsOf(const NoteImage& image)
{
  std::vector<int32_t> kinds;
  for (int32_t i = 0; i < image.animationCount; ++i) kinds.push_back(image.animations[i]->kind);
  return kinds;
}

// Start times in the same order as KindsOf, so index i in both lists is the same item. They are
// readings of the fake clock in hundredths of a second. The clock stands at 1000 when a test
// begins, so a delay of 80 shows as 1080.
std::vector<int32_t> StartsOf(const NoteImage& image)
{
  std::vector<int32_t> starts;
  for (int32_t i = 0; i < image.animationCount; ++i) starts.push_back(image.animations[i]->start);
  return starts;
}

// A chord slot of the notes with a recognised chord.
ChordSlot Slot(std::vector<uint32_t> notes, uint8_t roleFlags, uint8_t progressionFlags = 0)
{
  ChordSlot slot;
  // Nothing checks the length here: a caller must not pass more notes than the slot's array holds.
  // Their order is kept and matters, since highlighting walks the notes in it.
  for (size_t i = 0; i < notes.size(); ++i) slot.notes[i] = notes[i];
  slot.noteCount = static_cast<uint8_t>(notes.size());
  slot.kind = kChordMajor;
  slot.roleFlags = roleFlags;
  slot.progressionFlags = progressionFlags;
  // Every slot gets the same span, so tests that tell chords apart do so by the times of their
  // notes, not by the slots.
  slot.start = 1.0f;
  slot.end = 2.0f;
  return slot;
}

// The six items are stored in the order they are added, and their starts are offsets of 0, 80,
// 100, 150, 150 and 200 from the clock's 1000. The image exists only because adding an animation
// to a note without one makes it here.
TEST_F(NoteImageTest, NewNoteFadesInFlashesAndSweeps)
{
  const uint32_t note = Add(SyntheticNote{});
  AnimateNewNote(NoteAt(note), 0, true);
  ASSERT_EQ(NoteImageCount(), 1);
  const NoteImage& image = NoteImageAt(0);
  EXPECT_EQ(KindsOf(image), (std::vector<int32_t>{kAnimationFadeIn, kAnimationFlash, kAnimationSweep,
                                                  kAnimationSweep, kAnimationSweep, kAnimationSweep}));
  EXPECT_EQ(StartsOf(image), (std::vector<int32_t>{1000, 1080, 1100, 1150, 1150, 1200}));
  EXPECT_EQ(image.animations[0]->duration, 400);
  EXPECT_EQ(image.animations[3]->duration, 20);
}

// Delays 0 to 8 give starts 1000 to 1008. With eight items held, the last is still the one of
// 1007, so the ninth is left out rather than appended.
TEST_F(NoteImageTest, ImageTakesAtMostEightItems)
{
  const uint32_t note = Add(SyntheticNote{});
  // The result is true for the ninth flash too: it does not tell a caller that the item was
  // stored.
  for (int32_t i = 0; i < 9; ++i) EXPECT_TRUE(AddFlash(NoteAt(note), 0, i, true));
  ASSERT_EQ(NoteImageCount(), 1);
  EXPECT_EQ(NoteImageAt(0).animationCount, 8);
  EXPECT_EQ(NoteImageAt(0).animations[7]->start, 1007);
}

// Unlike AddFlash, which makes a missing image, these calls report false and leave the cache
// empty. A highlight therefore never costs an image for a note that has none.
TEST_F(NoteImageTest, AddersThatMayNotCreateLeaveNotesWithoutImagesAlone)
{
  const uint32_t note = Add(SyntheticNote{});
  NoteAnimation item;
  // The first true limits the call to notes that already have an image; the repeating item in the
  // next test passes false there and gets its image made.
  EXPECT_FALSE(AddNoteAnimation(NoteAt(note), 0, item, true, true));
  EXPECT_FALSE(AddChordHighlight(NoteAt(note), 0x0f, false, 0.0f, 1.0f));
  EXPECT_FALSE(AddGroupMarker(NoteAt(note), 1, 50.0f, false));
  EXPECT_EQ(NoteImageCount(), 0);
}

// Images are indexed in the order they were made: 0 belongs to the first note, 1 to the other.
// ExpireNoteAnimations returns true only when the image itself went, after which that index no
// longer stands for it, so a caller looping over indices has to heed the result.
TEST_F(NoteImageTest, FinishedItemsEndAndAFadeOutTakesItsImage)
{
  const uint32_t note = Add(SyntheticNote{});
  const uint32_t other = Add(SyntheticNote{});
  // At 50 long, it has run out well before the first check at 1099, while the plain flash added
  // next is still running.
  NoteAnimation repeating{.kind = kAnimationFlash, .flags = kAnimationRepeat, .start = 1000, .duration = 50};
  ASSERT_TRUE(AddNoteAnimation(NoteAt(note), 0, repeating, false, true));
  ASSERT_TRUE(AddFlash(NoteAt(note), 0, 0, true));
  ASSERT_TRUE(AddFadeOut(NoteAt(other), 0, 0, true));
  ASSERT_TRUE(AddSweep(NoteAt(other), 0, 500, true));  // not started when the fade-out ends

  // One tick short of 1100, when the fade-out ends, so both sides of that boundary are checked.
  FakeViewClock::AdvanceCs(99);
  EXPECT_FALSE(ExpireNoteAnimations(1));
  // The fade-out and the sweep adders store three items between them, and none has ended yet.
  EXPECT_EQ(NoteImageAt(1).animationCount, 3);
  EXPECT_FALSE(ExpireNoteAnimations(0));
  ASSERT_EQ(KindsOf(NoteImageAt(0)), (std::vector<int32_t>{kAnimationFlash, kAnimationFlash}));
  // A repeating item restarts at the time of the expiry call, not at the exact end of its last
  // round, which was 1050.
  EXPECT_EQ(NoteImageAt(0).animations[0]->start, 1099) << "the repeating item restarted";

  FakeViewClock::AdvanceCs(1);
  // The sweep, due to start at 1500, is still pending, yet it does not keep the image: the end of
  // the fade-out decides alone.
  EXPECT_TRUE(ExpireNoteAnimations(1));
  ASSERT_EQ(NoteImageCount(), 1);
  EXPECT_EQ(FindNoteImage(NoteAt(other), 0), nullptr);

  // At 1400 the plain flash has ended and is dropped, while the repeating one stays however often
  // it runs out.
  FakeViewClock::AdvanceCs(300);
  EXPECT_FALSE(ExpireNoteAnimations(0));
  EXPECT_EQ(KindsOf(NoteImageAt(0)), std::vector<int32_t>{kAnimationFlash});
}

// The image is rendered first because highlights do not make one. In the role bits 0x01 gives kind
// 6, 0x02 kind 7, 0x04 kind 8 and 0x08 kind 9; kind 5 is added whatever the bits, and 0x10 adds
// nothing.
TEST_F(NoteImageTest, ChordHighlightReplacesItsKindOfTheSameLength)
{
  const uint32_t note = Add(SyntheticNote{});
  ASSERT_TRUE(RenderNoteRowImage(NoteAt(note), 0, true));
  ASSERT_TRUE(AddChordHighlight(NoteAt(note), 0x01 | 0x04 | 0x10, false, 1.0f, 2.0f));
  EXPECT_EQ(KindsOf(NoteImageAt(0)), (std::vector<int32_t>{5, 6, 8}));
  FakeViewClock::AdvanceCs(10);
  ASSERT_TRUE(AddChordHighlight(NoteAt(note), 0x01, false, 3.0f, 4.0f));
  // The old items 5 and 6 are taken out and the new ones appended, so the untouched 8 moves to the
  // front.
  EXPECT_EQ(KindsOf(NoteImageAt(0)), (std::vector<int32_t>{8, 5, 6}));
  EXPECT_EQ(NoteImageAt(0).animations[1]->from, 3.0f);
  EXPECT_EQ(NoteImageAt(0).animations[1]->duration, 400);
  // A short highlight of the same kind stands beside the long one.
  ASSERT_TRUE(AddChordHighlight(NoteAt(note), 0, true, 3.0f, 4.0f));
  EXPECT_EQ(KindsOf(NoteImageAt(0)), (std::vector<int32_t>{8, 5, 6, 5}));
  EXPECT_EQ(NoteImageAt(0).animations[3]->duration, 100);

  // The item passed in serves as a pattern. Without the short flag it matches only the long 5 at
  // index 1; the short 5 at the end stays, as the order 8, 6, 5 shows.
  RemoveNoteAnimationsOfKind(NoteAt(note), 0, NoteAnimation{.kind = 5}, true);
  EXPECT_EQ(KindsOf(NoteImageAt(0)), (std::vector<int32_t>{8, 6, 5}));
  // The related highlight uses kinds of its own, 11 and 13 for these bits, and adds no item for
  // the chord as a whole as kind 5 is. It replaces nothing of the plain highlight.
  ASSERT_TRUE(AddRelatedChordHighlight(NoteAt(note), 0x02 | 0x08, false, 1.0f, 2.0f));
  EXPECT_EQ(KindsOf(NoteImageAt(0)), (std::vector<int32_t>{8, 6, 5, 11, 13}));
}

// Note 2 has an image and is in both chords, but in each it comes after a note without one. Its
// empty list therefore checks that both walks stop, the one over the note's own chord and the one
// over the linked chord.
TEST_F(NoteImageTest, ChordHighlightsStopAtTheFirstNoteWithoutAnImage)
{
  for (int32_t i = 0; i < 5; ++i) Add(SyntheticNote{});
  for (const uint32_t imaged : {0u, 2u, 3u}) RenderNoteRowImage(NoteAt(imaged), 0, true);
  // Slot 0 holds note 0 and links to slot 1; slot 1 reaches note 3 only
  // past note 4, which has no image.
  ChordTable() = {Slot({0, 1, 2}, 0x02, 0x01), Slot({3, 4, 2}, 0x00)};
  ChordTable()[0].context[0].slot = 1;
  ChordTable()[0].context[1].slot = 0;  // its own place among its links

  HighlightChordsOfNote(0, false, true);
  EXPECT_EQ(KindsOf(*FindNoteImage(NoteAt(0), 0)), (std::vector<int32_t>{5, 7}));
  EXPECT_TRUE(KindsOf(*FindNoteImage(NoteAt(2), 0)).empty()) << "note 1 has no image";
  EXPECT_EQ(KindsOf(*FindNoteImage(NoteAt(3), 0)), std::vector<int32_t>{10});
}

// One group per case: the number of weights is also the member count passed in, and the index of a
// weight is the member's place.
struct GroupWeightCase {
  std::string name;
  uint8_t flags;
  // Index of the member where the line turns, or -1 for none.
  int32_t pivot;
  std::vector<float> weights;  // of the members of a group of their count
};

class HarmonyGroupWeightTest : public ::testing::TestWithParam<GroupWeightCase> {};

TEST_P(HarmonyGroupWeightTest, MembersAreWeightedByTheirPlaceInTheLine)
{
  const GroupWeightCase& c = GetParam();
  const auto count = static_cast<int32_t>(c.weights.size());
  // Each member is asked for on its own; the weight depends on the four arguments alone, so no
  // image or clock is needed.
  for (int32_t j = 0; j < count; ++j) {
    EXPECT_FLOAT_EQ(HarmonyGroupMarkerWeight(c.flags, c.pivot, j, count), c.weights[static_cast<size_t>(j)]) << j;
  }
}

// A rising run gives 50 * (j + 1) / count: 12.5 for the first of four, 50 for the last. A turn
// climbs to 50 at the pivot and falls as 50 * (count - j) / (count - pivot): with pivot 1 of five,
// member 2 gets 50 * 3 / 4 = 37.5. Pivot -1 fits the same formula, so three members start at 50 *
// 3 / 4. The fast flag adds 50 to each weight, turning 25 and 50 into 75 and 100. Without a turn
// the pivot is ignored, even when it lies outside the group.
INSTANTIATE_TEST_SUITE_P(
    Groups, HarmonyGroupWeightTest,
    ::testing::Values(GroupWeightCase{"Plain", 0, -1, {0, 0, 0}},
                      GroupWeightCase{"RisingRun", kLineRisingRun, -1, {12.5f, 25, 37.5f, 50}},
                      GroupWeightCase{"FastRisingRun", kLineRisingRun | kLineFast, -1, {75, 100}},
                      GroupWeightCase{"TurnAtTheSecond", kLineFallingTurn, 1, {25, 50, 37.5f, 25, 12.5f}},
                      GroupWeightCase{"TurnWithoutPivot", kLineFallingTurn, -1, {37.5f, 25, 12.5f}},
                      GroupWeightCase{"FastOnly", kLineFast, 2, {50, 50}}),
    [](const auto& info) { return info.param.name; });

// Weights follow the place in the group, not the note number: note 1 comes first and gets 12.5,
// note 0 second and gets 25. Note 2 has no image and ends the walk, so note 3 gets no marker
// although the call was made for it.
TEST_F(NoteImageTest, GroupMarkersStopAtTheFirstMemberWithoutAnImage)
{
  for (int32_t i = 0; i < 4; ++i) Add(SyntheticNote{});
  for (const uint32_t imaged : {0u, 1u, 3u}) RenderNoteRowImage(NoteAt(imaged), 0, true);
  HarmonyGroup group;
  group.notes[0] = 1;
  group.notes[1] = 0;
  group.notes[2] = 2;
  group.notes[3] = 3;
  group.noteCount = 4;
  group.kind = kLineSteps;
  group.flags = kLineRisingRun;
  HarmonyGroupTable() = {group};

  MarkHarmonyGroupOfNote(3, true, true);
  const NoteImage& first = *FindNoteImage(NoteAt(1), 0);
  ASSERT_EQ(KindsOf(first), std::vector<int32_t>{16});
  // A marker keeps its weight in the field that holds the start of the time window in chord
  // highlights.
  EXPECT_FLOAT_EQ(first.animations[0]->from, 12.5f);
  EXPECT_EQ(first.animations[0]->flags, kAnimationShort);
  EXPECT_FLOAT_EQ(FindNoteImage(NoteAt(0), 0)->animations[0]->from, 25.0f);
  EXPECT_TRUE(KindsOf(*FindNoteImage(NoteAt(3), 0)).empty());
}

// At 150, or 1.5 seconds, only the first note sounds. The partner ended at 1.4 and is highlighted
// as a member of the sounding note's chord; the later note is not, although its slot spans 1.0 to
// 2.0 as well.
TEST_F(NoteImageTest, NoteSoundingAtThePlayPositionIsHighlightedOnce)
{
  const uint32_t sounding = Add(SyntheticNote{}.Times(1.0f, 2.0f));
  const uint32_t partner = Add(SyntheticNote{}.Times(1.2f, 1.4f));
  const uint32_t later = Add(SyntheticNote{}.Times(3.0f, 4.0f));
  for (const uint32_t note : {sounding, partner, later}) RenderNoteRowImage(NoteAt(note), 0, true);
  ChordTable() = {Slot({sounding, partner}, 0x08), Slot({later}, 0x01)};

  HighlightSoundingChords(true);
  EXPECT_TRUE(KindsOf(*FindNoteImage(NoteAt(sounding), 0)).empty()) << "nothing plays";
  PlayAt(150, true);
  HighlightSoundingChords(true);
  EXPECT_TRUE(KindsOf(*FindNoteImage(NoteAt(sounding), 0)).empty()) << "only the selection plays";

  PlayAt(150);
  HighlightSoundingChords(true);
  ASSERT_EQ(KindsOf(*FindNoteImage(NoteAt(sounding), 0)), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(KindsOf(*FindNoteImage(NoteAt(partner), 0)), (std::vector<int32_t>{5, 9}));
  EXPECT_TRUE(KindsOf(*FindNoteImage(NoteAt(later), 0)).empty());

  // The second call comes at 1005 and the starts stay at 1000. Without that, repeated calls during
  // playback would keep restarting the highlight of a note that goes on sounding.
  FakeViewClock::AdvanceCs(5);
  HighlightSoundingChords(true);
  EXPECT_EQ(StartsOf(*FindNoteImage(NoteAt(sounding), 0)), (std::vector<int32_t>{1000, 1000}));
}

// Each image starts with the same four items: 5 and 6 from the chord highlight, 14 from the marker
// and 4 from the removable flash. What is left after each step shows which kinds that step
// touches.
TEST_F(NoteImageTest, RemovalsSpareSelectedImagesWhenAsked)
{
  const uint32_t selected = Add(SyntheticNote{});
  const uint32_t other = Add(SyntheticNote{});
  for (const uint32_t note : {selected, other}) {
    RenderNoteRowImage(NoteAt(note), 0, true);
    AddChordHighlight(NoteAt(note), 0x01, false, 0.0f, 1.0f);
    AddGroupMarker(NoteAt(note), 0, 10.0f, false);
    AddNoteAnimation(NoteAt(note), 0, NoteAnimation{.kind = kAnimationFlash, .flags = kAnimationRemovable}, true,
                     true);
  }
  // Selecting through the document marks the image and drops the others'
  // highlights.
  InstallViewHooks();
  ASSERT_TRUE(SelectNoteRow(selected, 0, true, nullptr, nullptr));
  EXPECT_NE(FindNoteImage(NoteAt(selected), 0)->flags & kImageSelected, 0);
  EXPECT_EQ(KindsOf(*FindNoteImage(NoteAt(selected), 0)), (std::vector<int32_t>{5, 6, 14, 4}));
  // The flash survives because it is neither a chord highlight nor a marker.
  EXPECT_EQ(KindsOf(*FindNoteImage(NoteAt(other), 0)), std::vector<int32_t>{4});

  RemoveRemovableAnimations(NoteAt(selected), 0, true);
  // The false lets the removal reach selected images too, so marker 14 goes from the selected
  // note.
  RemoveMarkerAnimations(false, true);
  EXPECT_EQ(KindsOf(*FindNoteImage(NoteAt(selected), 0)), (std::vector<int32_t>{5, 6}));
  ClearSelection(true);
  EXPECT_EQ(FindNoteImage(NoteAt(selected), 0)->flags & kImageSelected, 0);
  EXPECT_TRUE(KindsOf(*FindNoteImage(NoteAt(selected), 0)).empty());
  // The hook table outlives the test, so it is emptied again; otherwise selections in later tests
  // would still act on the image cache.
  document::viewHooks() = {};
}

// Each call goes through a hook table rather than to the view's function directly, so an entry
// left out by InstallViewHooks would fail here.
TEST_F(NoteImageTest, InstalledHooksReachTheCache)
{
  InstallViewHooks();
  const uint32_t note = Add(SyntheticNote{});
  notes::viewHooks().AnimateNewNote(NoteAt(note), 0, true);
  ASSERT_EQ(NoteImageCount(), 1);
  // Set to a judged value first, so that the reset made by rendering can be seen.
  NoteImageAt(0).audibility = kAudible;
  audio::viewHooks().RenderNoteImages(true);
  ASSERT_EQ(NoteImageCount(), 1);
  EXPECT_EQ(NoteImageAt(0).audibility, kAudibilityUnjudged);
  // Rendering again keeps the image's items: these are the six that a new note gets.
  EXPECT_EQ(NoteImageAt(0).animationCount, 6);
  document::viewHooks().ClearNoteImageCache(-1);
  EXPECT_EQ(NoteImageCount(), 0);
  document::viewHooks() = {};
}

TEST_F(NoteImageTest, StartUpIdlesTheScrollAndStartsThePulses)
{
  // A start that is not the idle value, so that the check after the call proves it was reset.
  SmoothScroll.start = 5;
  InitViewAnimations();
  EXPECT_FALSE(IsSmoothScrollRunning());
  // The pairs hold copies of the pulses, so the list has to be built after InitViewAnimations has
  // filled them in.
  for (const auto& [pulse, duration] : {std::pair{SelectionPulse, 100}, std::pair{TransferPulse, 50}}) {
    EXPECT_EQ(pulse.kind, kAnimationFlash);
    EXPECT_EQ(pulse.flags, kAnimationRepeat | kAnimationRemovable);
    EXPECT_EQ(pulse.start, 1000);
    EXPECT_EQ(pulse.duration, duration);
  }
}

// Items count only while the process is in front, whereas a running scroll counts even in the
// background with an empty cache. Each condition is switched on its own to keep the two apart.
TEST_F(NoteImageTest, AnimationsAreActiveWhileScrollingOrWhileInFrontWithItems)
{
  KeyMapState keys;
  SetKeyStateSource(&keys);
  const uint32_t note = Add(SyntheticNote{});
  ASSERT_TRUE(AddFlash(NoteAt(note), 0, 0, true));
  EXPECT_FALSE(IsAnimationActive()) << "in the background";
  keys.SetFrontProcess(true);
  EXPECT_TRUE(IsAnimationActive());
  EXPECT_FALSE(AnimationsRunOnMainTask(kMainWindowHandle));
  ClearNoteImageCache(-1);
  EXPECT_FALSE(IsAnimationActive());
  keys.SetFrontProcess(false);
  SmoothScroll.start = 1000;
  EXPECT_TRUE(IsAnimationActive());
  // The source is a pointer to the local key map, so it must be withdrawn before the test returns.
  SetKeyStateSource(nullptr);
}

// --- What items do to a drawn column --------------------------------------------

struct ColumnCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits only.
  std::string name;
  NoteAnimation item;     // start is set to make the phase 1/2
  AnimatedColumn column;  // of a note of 8 columns
  ColumnChanges expected; // from a black column of half width 2
};

// The note spans x 100 to 140. Time, column index and x are set independently of each other, since
// the kinds look at different ones: windows at the time, roles at the column, sweeps at x.
AnimatedColumn Column(double time, int32_t column = 0, bool played = false, double playPosition = 0.0)
{
  AnimatedColumn c;
  c.time = time;
  c.column = column;
  c.played = played;
  c.playPosition = playPosition;
  c.noteLeft = 100;
  c.noteRight = 140;
  c.x = 100;
  return c;
}

AnimatedColumn WithX(AnimatedColumn column, int32_t x)
{
  column.x = x;
  return column;
}

AnimatedColumn WithParticles(AnimatedColumn column, float loudness, bool selectionOnly = false)
{
  column.particles = true;
  column.loudness = loudness;
  column.selectionOnly = selectionOnly;
  return column;
}

// The particle fields keep their defaults, so a case that does not use WithParticle also checks
// that no particle was asked for.
ColumnChanges Changed(float alpha, float halfWidth, uint8_t r, uint8_t g, uint8_t b, bool highlighted)
{
  ColumnChanges changes;
  changes.alphaFactor = alpha;
  changes.halfWidth = halfWidth;
  changes.red = r;
  changes.green = g;
  changes.blue = b;
  changes.highlighted = highlighted;
  return changes;
}

ColumnChanges WithParticle(ColumnChanges changes, float strength, uint8_t r, uint8_t g, uint8_t b)
{
  changes.particle = true;
  changes.particleStrength = strength;
  changes.particleRed = r;
  changes.particleGreen = g;
  changes.particleBlue = b;
  return changes;
}

// The range from 1 to 2 is the time window of the highlight kinds; markers pass their weight as
// from instead.
NoteAnimation Item(int32_t kind, uint8_t flags = 0, float from = 1.0f, float to = 2.0f)
{
  return NoteAnimation{.kind = kind, .flags = flags, .from = from, .to = to, .start = 0, .duration = 400};
}

const ColumnChanges kUnchanged = Changed(1.0f, 2.0f, 0, 0, 0, false);

// The image fixture is needed for its fake clock, against which the phase of an item is measured.
class ColumnEffectTest : public NoteImageTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(ColumnEffectTest, ItemChangesTheColumnAsItsKindSays)
{
  NoteAnimation item = GetParam().item;
  // For a duration of 400 the start is 800, so at 1000 the item is 200 / 400 through.
  item.start = 1000 - item.duration / 2;
  ColumnChanges changes;
  changes.halfWidth = 2.0f;
  ApplyNoteAnimation(item, 8, GetParam().column, changes);
  const ColumnChanges& expected = GetParam().expected;
  EXPECT_FLOAT_EQ(changes.alphaFactor, expected.alphaFactor);
  EXPECT_FLOAT_EQ(changes.halfWidth, expected.halfWidth);
  EXPECT_EQ(changes.red, expected.red);
  EXPECT_EQ(changes.green, expected.green);
  EXPECT_EQ(changes.blue, expected.blue);
  EXPECT_EQ(changes.highlighted, expected.highlighted);
  EXPECT_EQ(changes.particle, expected.particle);
  EXPECT_FLOAT_EQ(changes.particleStrength, expected.particleStrength);
  EXPECT_EQ(changes.particleRed, expected.particleRed);
  EXPECT_EQ(changes.particleGreen, expected.particleGreen);
  EXPECT_EQ(changes.particleBlue, expected.particleBlue);
}

// Halfway, a sweep stands at 100 + 40 / 2 = 120 and brightens that x alone. Windows run from 1 to
// 2 with a margin: 2.1 is still highlighted, 2.3 is not. Each role colours its own quarter of the
// 8 columns, so columns 0 and 1 belong to the first. Short items act only on played notes and
// before the play position. A particle's strength is the loudness, tripled for short items (2
// becomes 6) unless only the selection plays; zero loudness gives none.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ColumnEffectTest,
    ::testing::Values(
        ColumnCase{"FadeIn", Item(0), Column(1.5), Changed(0.5f, 2, 0, 0, 0, false)},
        ColumnCase{"FadeOut", Item(1), Column(1.5), Changed(0.5f, 2, 0, 0, 0, false)},
        ColumnCase{"SweepOnItsColumn", Item(3), WithX(Column(1.5), 120), Changed(4, 2, 0, 0, 0, false)},
        ColumnCase{"SweepElsewhere", Item(3), WithX(Column(1.5), 121), kUnchanged},
        ColumnCase{"Flash", Item(4), Column(1.5), Changed(1, 2, 255, 204, 51, false)},
        ColumnCase{"ChordMemberInsideItsWindow", Item(5), Column(1.5), Changed(1, 2, 0, 0, 0, true)},
        ColumnCase{"ChordMemberJustOutside", Item(5), Column(2.1), Changed(1, 2, 0, 0, 0, true)},
        ColumnCase{"ChordMemberFarOutside", Item(5), Column(2.3), kUnchanged},
        ColumnCase{"RoleFirstQuarter", Item(6), Column(1.5, 1), Changed(1, 2, 255, 0, 255, true)},
        ColumnCase{"RoleOutsideItsQuarter", Item(6), Column(1.5, 2), Changed(1, 2, 0, 0, 0, true)},
        ColumnCase{"RoleSecondQuarter", Item(7), Column(1.5, 3), Changed(1, 2, 0, 0, 255, true)},
        ColumnCase{"RoleThirdQuarter", Item(8), Column(1.5, 4), Changed(1, 2, 255, 255, 255, true)},
        ColumnCase{"RoleFourthQuarter", Item(9), Column(1.5, 7), Changed(1, 2, 0, 255, 255, true)},
        ColumnCase{"RelatedChord", Item(10), Column(1.5, 7), Changed(1, 2, 0, 255, 0, true)},
        ColumnCase{"RelatedChordOutside", Item(12), Column(0.7), kUnchanged},
        ColumnCase{"MarkerPlayed", Item(15, 0, 10.0f), Column(5.0, 0, true), Changed(1, 4, 255, 0, 255, true)},
        ColumnCase{"MarkerUnplayed", Item(15, 0, 10.0f), Column(5.0), Changed(1, 2, 255, 0, 255, true)},
        ColumnCase{"ShortBeforeThePlayPosition", Item(12, kAnimationShort), Column(1.5, 0, true, 3.0),
                   Changed(1, 12.5f, 255, 0, 0, true)},
        ColumnCase{"ShortAfterThePlayPosition", Item(12, kAnimationShort), Column(1.5, 0, true, 1.0), kUnchanged},
        ColumnCase{"ShortUnplayed", Item(12, kAnimationShort), Column(1.5, 0, false, 3.0), kUnchanged},
        ColumnCase{"ShortJustOutsideItsWindow", Item(12, kAnimationShort), Column(2.1, 0, true, 3.0),
                   Changed(1, 2.5f, 0, 0, 0, true)},
        ColumnCase{"ShortMarker", Item(14, kAnimationShort, 10.0f), Column(5.0, 0, true, 6.0),
                   Changed(1, 9.5f, 255, 77, 0, true)},
        ColumnCase{"ParticleCarriesTheRoleColour", Item(6), WithParticles(Column(1.5, 0), 2.0f),
                   WithParticle(Changed(1, 2, 0, 0, 0, true), 2.0f, 255, 0, 255)},
        ColumnCase{"ShortParticleIsStronger", Item(12, kAnimationShort), WithParticles(Column(1.5, 0, true, 3.0), 2.0f),
                   WithParticle(Changed(1, 12.5f, 255, 0, 0, true), 6.0f, 255, 0, 0)},
        ColumnCase{"ShortParticleWhileTheSelectionPlays", Item(12, kAnimationShort),
                   WithParticles(Column(1.5, 0, true, 3.0), 2.0f, true),
                   WithParticle(Changed(1, 12.5f, 255, 0, 0, true), 2.0f, 255, 0, 0)},
        ColumnCase{"NoParticleWhenSilent", Item(10), WithParticles(Column(1.5), 0.0f),
                   Changed(1, 2, 0, 255, 0, true)}),
    [](const auto& info) { return info.param.name; });

// Both items start at 1050. Both fades give 0.5 at mid-phase in the table above, so the quarter
// point here is also what shows that a fade-in rises.
TEST_F(NoteImageTest, ItemStartingLaterChangesNothingUntilItsStart)
{
  const uint32_t note = Add(SyntheticNote{});
  ASSERT_TRUE(AddFadeIn(NoteAt(note), 0, 50, true));
  ASSERT_TRUE(AddFlash(NoteAt(note), 0, 50, true));
  ColumnChanges changes;
  ApplyNoteAnimations(*FindNoteImage(NoteAt(note), 0), Column(1.5), changes);
  EXPECT_FLOAT_EQ(changes.alphaFactor, 1.0f);
  EXPECT_EQ(changes.red, 0);
  // At 1150 the fade-in is 100 of its 400 through, hence 0.25; the flash has reached about half of
  // its full red of 255. The same changes object can be used again because the first call left it
  // as it was.
  FakeViewClock::AdvanceCs(150);
  ApplyNoteAnimations(*FindNoteImage(NoteAt(note), 0), Column(1.5), changes);
  EXPECT_FLOAT_EQ(changes.alphaFactor, 0.25f);
  EXPECT_EQ(changes.red, 128);
}

}  // namespace
