// The main view's button release on a document: the deferred reselection
// and the selection played on release, or on the modifiers' release.
#include <gtest/gtest.h>

#include <memory>

#include "../support/note_track_fixture.h"
#include "audio/playback_commands.h"
#include "document/document_state.h"
#include "document/note_selection.h"
#include "document/undo_modes.h"
#include "os/audio_output_devices.h"
#include "os/main_thread_posts.h"
#include "os/memory_sink.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/timers.h"
#include "view/interaction_hooks.h"
#include "view/main_view.h"

namespace {

// The hooks read these two at each call, so a test sets them after SetUp and before the release it
// sends.
view::ViewPointerHit pointerHit;
bool deferredReselect = false;

class MainViewReleaseTest : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        InstallEventLoopTimers(&loop_);
        SetKeyStateSource(&keys_);
        keys_.SetFrontProcess(true);
        pointerHit = view::ViewPointerHit{};
        deferredReselect = false;
        view::interactionHooks().PointerHit = [] { return pointerHit; };
        view::interactionHooks().DeferredReselect = [] { return deferredReselect; };
        view::interactionHooks().ClearDeferredReselect = [] { deferredReselect = false; };
        notes_[0] = AddNote(0, 0.0f, 1.0f);
        notes_[1] = AddNote(0, 2.0f, 3.0f);
        sink_ = std::make_shared<MemorySink>(2);
        // The device is made from sink_ at the time of the call, so TearDown takes the factory
        // away before it resets the sink.
        SetOutputDeviceFactory([this](const AudioStreamFormat&) { return sink_->MakeDevice(); });
        GiveTracksFrames();
        documentState().view.playbackMode = kPlaybackModeWhole;
    }
    void TearDown() override
    {
        // Playback ends first, and the work it may have posted runs while the sink and the factory
        // are still there.
        DestroyWavePlayback();
        RunPostedWork();
        SetOutputDeviceFactory(nullptr);
        sink_.reset();
        playOnButtonUp = false;
        playOnModifierUp = false;
        CancelMouseTracking();
        // The key source and the timer loop are members of the fixture, so the pointers to them
        // are withdrawn before it is destroyed.
        view::interactionHooks() = {};
        SetKeyStateSource(nullptr);
        InstallEventLoopTimers(nullptr);
        NoteTrackTest::TearDown();
    }

    void SelectBoth()
    {
        ClearSelection(true);
        SelectNote(notes_[0], false, nullptr, nullptr);
        SelectNote(notes_[1], false, nullptr, nullptr);
    }

    // The list the running playback plays: null for none, or the selection.
    bool PlaysWithList(const NoteList** list)
    {
        // The return value is needed along with the list: true with a null list is a playback
        // without a list, the whole track, while false means that nothing plays.
        bool current = false;
        return IsWavePlaying(false, &current, list);
    }

    // The position is the same for every event; the note under the pointer comes from pointerHit.
    static ViewEvent Pointer(int32_t clicks = 1)
    {
        ViewEvent event;
        event.x = 40;
        event.y = 40;
        event.clickCount = clicks;
        return event;
    }

    ManualTimerLoop loop_;
    KeyMapState keys_;
    SBOpenGLView view_;
    uint32_t notes_[2] = {};
    std::shared_ptr<MemorySink> sink_;
};

TEST_F(MainViewReleaseTest, DeferredReselectionNarrowsTheSelectionToTheNoteUnderThePointer)
{
    SelectBoth();
    deferredReselect = true;
    pointerHit.note = static_cast<int32_t>(notes_[1]);
    view_.MouseUp(Pointer());
    EXPECT_EQ(NoteSelection().count, 1);
    EXPECT_TRUE(IsNoteSelected(static_cast<int32_t>(notes_[1]), nullptr));
}

TEST_F(MainViewReleaseTest, ReleasePlaysTheSelectionAndAfterADoubleClickTheWholeTrack)
{
    for (const bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "single click");
        SelectBoth();
        // The release has a click count of 1 in both rounds, so it is this flag, kept from the
        // press, that chooses between the selection and the whole track.
        view_.lastDblClicked = doubleClick;
        playOnButtonUp = true;
        view_.MouseUp(Pointer());
        const NoteList* list = nullptr;
        ASSERT_TRUE(PlaysWithList(&list));
        EXPECT_EQ(list, doubleClick ? nullptr : &NoteSelection());
        // Without this the playback of the first round could still be running and satisfy the
        // check in the second.
        DestroyWavePlayback();
        RunPostedWork();
    }
}

TEST_F(MainViewReleaseTest, WithCommandHeldTheSelectionPlaysWhenTheModifierIsReleased)
{
    SelectBoth();
    playOnButtonUp = true;
    keys_.SetVirtualKeyDown(kKeyCommand, true);
    view_.MouseUp(Pointer());
    EXPECT_FALSE(PlaysWithList(nullptr));
    EXPECT_TRUE(playOnModifierUp);

    ViewEvent commandKey;
    commandKey.keyCode = kKeyCommand;
    view_.FlagsChanged(commandKey);  // still held: nothing yet
    EXPECT_FALSE(PlaysWithList(nullptr));
    keys_.SetVirtualKeyDown(kKeyCommand, false);
    // The same event as before: only the key state has changed, so the handler must ask that and
    // not go by the event alone.
    view_.FlagsChanged(commandKey);
    const NoteList* list = nullptr;
    EXPECT_TRUE(PlaysWithList(&list));
    EXPECT_EQ(list, &NoteSelection());
    EXPECT_FALSE(playOnModifierUp);
}

TEST_F(MainViewReleaseTest, NothingPlaysWithAnEmptySelection)
{
    ClearSelection(true);
    playOnButtonUp = true;
    view_.MouseUp(Pointer());
    EXPECT_FALSE(PlaysWithList(nullptr));
    // The request is used up although nothing played, so a later release does not start playback
    // by surprise.
    EXPECT_FALSE(playOnButtonUp);
}

}  // namespace
