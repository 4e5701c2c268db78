// The view's edit commands and their undo steps, on a Rip whose steps are
// really stored: a step that cannot be written refuses the edit, a full
// disk lets it go ahead without history, the join's cut is undone with it,
// and a paste that cannot place its notes is refused whole. Rips are
// compared as their files hold them.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../support/saved_rip.h"
#include "document/harmonic_record.h"
#include "document/note_selection.h"
#include "document/notes_hooks.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "editing/harmonic_transfer.h"
#include "editing/note_clipboard.h"
#include "interaction/selection_span.h"
#include "interaction/view_keys.h"
#include "note_frame_fixture.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_models.h"
#include "notes/note_split.h"
#include "os/audio_output_devices.h"
#include "os/memory_sink.h"
#include "platform/file_ops.h"
#include "platform/messages.h"

namespace {

// Three notes of a second each, at 0, 1 and 2 s, on a Rip of 10 s.
class EditCommandTest : public NoteFrameTest {
public:
    using NoteFrameTest::Select;

    static void SelectSpan(float start, float end)
    {
        ClearSelection(true);
        NoteSelection().start = start;
        NoteSelection().end = end;
        SetTimeSpanValid(true);
    }

    // The notes selected with a narrower time range than theirs.
    static void SelectNarrowly(const std::vector<uint32_t>& notes, float start, float end)
    {
        Select(notes);
        NoteSelection().start = start;
        NoteSelection().end = end;
    }

    // The selection (its notes, or its time span) copied as the key does.
    static void Copy()
    {
        HandleViewKey(ControlKey('C'), false);
        ASSERT_NE(NoteClipboard().kind, kClipboardEmpty);
    }

    static int32_t UndoSteps()
    {
        const UndoRing* ring = FindTrackUndoRing(-1);
        return ring != nullptr ? ring->stepCount : 0;
    }

    // The message box of a strings-table text: its first paragraph (the
    // rest is the box's informative text).
    static std::u16string MessageOf(const char* identifier)
    {
        Text16 text[1024];
        LoadLocalizedString(nullptr, identifier, text, 1024);
        const std::u16string whole(text);
        return whole.substr(0, whole.find(u"\n\n"));
    }

protected:
    void SetUp() override
    {
        NoteFrameTest::SetUp();
        noteOperationSteps() = {StoreEditUndoStep, LockMutexTimed, UnlockMutex};
        // The instrument list as a Rip file (and so an undo step) keeps it:
        // by name, matched with the catalogue when read.
        LoadInstrumentModels(nullptr);
        ReadInstrumentList();
        document::NotesHooks& instruments = document::notesHooks();
        instruments.GetTrackInstrumentName = GetTrackInstrumentName;
        instruments.FindOrAddCatalogueInstrument = FindOrAddCatalogueInstrument;
        instruments.IsCatalogueSlotInUse = IsCatalogueSlotInUse;
        instruments.DefaultInstrumentSize = DefaultInstrumentSize;
        UndoFreeSpaceProbe() = [](const Text16*) -> std::optional<uint64_t> { return uint64_t{1} << 40; };
        // Edits play what they changed: into memory, so that no missing
        // sound card adds its own message.
        SetOutputDeviceFactory([sink = sink_](const AudioStreamFormat&) { return sink->MakeDevice(); });
        for (int32_t i = 0; i < 3; ++i) AddFramedNote(64.0 * i, 64, i + 1);
    }

    void TearDown() override
    {
        LeaveTransferMode(false);
        CloseAllUndoFiles(-1);
        UndoFreeSpaceProbe() = FreeDiskSpace;
        NoteClipboard() = {};
        FreeInstrumentModels();
        NoteFrameTest::TearDown();
        SetOutputDeviceFactory(nullptr);
    }

private:
    std::shared_ptr<MemorySink> sink_ = std::make_shared<MemorySink>(2);
};

// One command, with what it needs set up beforehand.
struct CommandCase {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> run;
};

void PrintTo(const CommandCase& command, std::ostream* out) { *out << command.name; }

const CommandCase kCommands[] = {
    {"Delete", [] { EditCommandTest::Select({0, 2}); }, [] { HandleViewKey(kViewKeyDelete, true); }},
    {"SpanDelete", [] { EditCommandTest::SelectSpan(1.0f, 2.0f); }, [] { HandleViewKey(kViewKeyBackspace, true); }},
    {"Join", [] { EditCommandTest::Select({0, 1}); }, [] { HandleViewKey(kViewKeyJoin, false); }},
    {"Split", [] { EditCommandTest::Select({1}); }, [] { SplitNote(2, -1, true, -1, -1.0f); }},
    {"NotePaste",
     [] {
         EditCommandTest::Select({0});
         EditCommandTest::Copy();
         EditCommandTest::SelectSpan(5.0f, 5.0f);
     },
     [] { HandleViewKey(ControlKey('V'), false); }},
    {"TimeRangePaste",
     [] {
         EditCommandTest::SelectSpan(0.5f, 1.5f);
         EditCommandTest::Copy();
         EditCommandTest::SelectSpan(4.0f, 4.0f);
     },
     [] { HandleViewKey(ControlKey('V'), false); }},
    {"Effect", [] { EditCommandTest::Select({1}); }, [] { HandleViewKey('9', true); }},
    {"PitchStep", [] { EditCommandTest::Select({1}); }, [] { HandleViewKey(kViewKeySemitoneUp, false); }},
};

class CommandTable : public EditCommandTest, public ::testing::WithParamInterface<CommandCase> {};

// With every write of the undo step failing (a file size limit stands in
// for a failing disk), the command changes nothing, stores nothing and
// says so once: the next Undo can only bring back a Rip that existed.
TEST_P(CommandTable, IsRefusedWhenItsUndoStepCannotBeWritten)
{
    GetParam().arrange();
    const std::string before = SavedRipBytes(0);
    const int32_t steps = UndoSteps();
    {
        const FileSizeLimit failingDisk(64);
        GetParam().run();
    }
    EXPECT_TRUE(SavesAs(0, before));
    EXPECT_EQ(UndoSteps(), steps);
    EXPECT_EQ(Messages(), std::vector<std::u16string>{MessageOf("ER_WVundostepfailed")});
}

// With no room by the free-space rule the history goes, the edit is made
// and the user is told that it cannot be undone.
TEST_P(CommandTable, GoesAheadWithoutHistoryWhenTheDiskIsFull)
{
    ASSERT_TRUE(StoreUndoStep(nullptr, false, -1, false, false));  // an earlier edit's step
    GetParam().arrange();
    const std::string before = SavedRipBytes(0);
    UndoFreeSpaceProbe() = [](const Text16*) -> std::optional<uint64_t> { return uint64_t{1000}; };
    GetParam().run();
    EXPECT_FALSE(SavesAs(0, before));
    EXPECT_FALSE(CanUndo());
    EXPECT_EQ(Messages(), std::vector<std::u16string>{MessageOf("ER_WVundonospace")});
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The join key cuts the selection at its span: the parts outside stay, the
// inner parts are joined, and one Undo brings the notes back as they were.
TEST_F(EditCommandTest, AJoinCutAtANarrowSpanIsUndoneWhole)
{
    SelectNarrowly({0, 1}, 0.5f, 1.5f);
    const std::string before = SavedRipBytes(0);
    HandleViewKey(kViewKeyJoin, false);
    ASSERT_EQ(TrackAt(0)->noteArrays[0].count, 4);  // 0-0.5 and 1.5-2 outside, 0.5-1.5 joined, 2-3

    Undo(false);
    EXPECT_EQ(TrackAt(0)->noteArrays[0].count, 3);
    EXPECT_TRUE(SavesAs(0, before));
}

// A join refused (a harmonic note with a percussion note) shows its reason
// before anything is cut.
TEST_F(EditCommandTest, ARefusedJoinAtANarrowSpanLeavesTheRipAsItWas)
{
    Note(0, 1).analysis->flags |= kHarmonicPercussion;
    SelectNarrowly({0, 1}, 0.5f, 1.5f);
    const std::string before = SavedRipBytes(0);
    HandleViewKey(kViewKeyJoin, false);
    EXPECT_TRUE(SavesAs(0, before));
    EXPECT_EQ(UndoSteps(), 0);
    EXPECT_EQ(Messages(),
              std::vector<std::u16string>{u"To join notes, they either need to be all percussion or all harmonic."});
}

// One note short of the limit neither paste of two notes fits (the time
// range's would also cut the note where its gap opens). Each is refused
// whole, before the time range's target is cleared and without an undo
// step, and the user is told.
TEST_F(EditCommandTest, PastesIntoAFullRipAreRefusedWhole)
{
    const CommandCase pastes[] = {
        {"time range",
         [] {
             SelectSpan(0.5f, 1.5f);
             Copy();
             SelectSpan(0.25f, 0.25f);
         },
         [] {}},
        {"notes",
         [] {
             Select({0, 1});
             Copy();
             SelectSpan(5.0f, 5.0f);
         },
         [] {}},
    };
    for (const CommandCase& paste : pastes) {
        SCOPED_TRACE(paste.name);
        TearDown();
        SetUp();
        paste.arrange();
        // Notes without records after the others stand in for the rest of
        // a full Rip; a Rip file leaves them out.
        NoteArray& notes = TrackAt(0)->noteArrays[0];
        const int32_t own = notes.count;
        ASSERT_TRUE(WVSetNumNotes(0, 0, kMaxNotesPerArray - 1));
        for (int32_t j = own; j < notes.count; ++j) notes.notes[j].start = notes.notes[j].end = 9.5f;
        const std::string before = SavedRipBytes(0);
        const int32_t steps = UndoSteps();
        const size_t shown = Messages().size();

        HandleViewKey(ControlKey('V'), false);

        EXPECT_EQ(notes.count, kMaxNotesPerArray - 1);
        EXPECT_TRUE(SavesAs(0, before));
        EXPECT_EQ(UndoSteps(), steps);
        const std::vector<std::u16string> messages = Messages();
        EXPECT_EQ(std::vector<std::u16string>(messages.begin() + static_cast<std::ptrdiff_t>(shown), messages.end()),
                  std::vector<std::u16string>{MessageOf("ER_WVeditnotelimit")});
    }
}

}  // namespace
