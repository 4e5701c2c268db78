// The script type sonabelle.Rip as RipScripts use it: finding its item
// again on every use, the objects it hands out (through stand-in types of
// their kinds), its edits of the document and the RipList, and the
// notifications through which document edits keep its live Note and Bar
// objects on the same items.

#include "script_document_fixture.h"
#include "script_stand_in_types.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "document/audio_hooks.h"
#include "audio/bounce.h"
#include "audio/codec_mp3_decode.h"
#include "audio/wave_riff_reader.h"
#include "document/bar_grid.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/rip_cuts.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/undo_restore.h"
#include "editing/note_list_edits.h"
#include "platform/engine_locks.h"
#include "scripting/rip_notifications.h"
#include "scripting/rip_wrappers.h"
#include "scripting/script_rip.h"
#include "shell/script_error_texts.h"

namespace {

using namespace script_test;

class RipTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        ScriptLock lock;
        for (ScriptKind kind : {ScriptKind::NoteGroup, ScriptKind::TimeRange, ScriptKind::Bar, ScriptKind::BarRange,
                                ScriptKind::Note, ScriptKind::RipcutGroup}) {
            standIns_.emplace(kind, std::make_unique<StandInKind>(kind));
        }
        script_ = AddRipScript("Tool", "def ripscript():\n    pass\n");
    }
    void TearDown() override {
        {
            ScriptLock lock;
            PyGC_Collect();
            standIns_.clear();
        }
        ScriptDocumentTest::TearDown();
    }

    // Runs code as this fixture's script and gives back what the tests compare: the text of
    // `result`, an empty string when none was set, or the error as "Type: message".
    std::string Run(const std::string& code) { return RunAs(script_, code); }

    // Python that names the Rip object of an entry (RipCut -1: the Rip).
    static std::string RipOf(int32_t entry, int32_t ripCut = -1) {
        // The key is read here, when the Python text is built, so the text goes on naming the same
        // item after the list has been reordered. The entry, and the RipCut if one is given, must
        // exist at that moment.
        const RipListEntry& record = ripList().entries[static_cast<size_t>(entry)];
        const uint32_t key = ripCut < 0 ? record.key : record.ripCuts[static_cast<size_t>(ripCut)].key;
        return "sonabelle.Rip(" + std::to_string(key) + ", -1)";
    }

    // The arguments of the kind's last construction after its owner.
    std::string Args(ScriptKind kind) {
        // Cuts the owner off the recorded call: a call ending in "<owner>, 1, 4)" gives "(1, 4)".
        // Without a comma there is nothing after the owner, so a call that shows an object in
        // angle brackets gives "(rip)" and one without gives the call itself, such as "()". "none"
        // means that nothing was constructed.
        const std::vector<std::string>& calls = standIns_.at(kind)->calls;
        if (calls.empty()) return "none";
        const std::string& last = calls.back();
        const size_t comma = last.find(", ");
        if (comma == std::string::npos) return last.find('<') != std::string::npos ? "(rip)" : last;
        return "(" + last.substr(comma + 2);
    }

    // The range of a note list that a stand-in was made with.
    std::pair<float, float> ListRange(ScriptKind kind) {
        // These kinds are made with the number of a note list, so the arguments look like "(7)":
        // the text from the second character on is "7)", and stoi stops at the bracket. With no
        // construction recorded the text is "none" and stoi throws.
        const std::string args = Args(kind);
        const NoteList* list = FindNoteList(std::stoi(args.substr(1)));
        // No case expects -9, so a list that cannot be found shows up as a failed comparison and
        // not as a null access.
        return list != nullptr ? std::pair{list->start, list->end} : std::pair{-9.0f, -9.0f};
    }

    StandInKind& StandIn(ScriptKind kind) { return *standIns_.at(kind); }

    // Compares floats exactly, which suits starts such as 0.5 and 20.0 that a float holds without
    // rounding. The reference points into the track's own array, so use it before the next edit.
    // When nothing matches the test is marked as failed and the first note stands in, which needs
    // an array that is not empty.
    const NoteRecord& NoteStartingAt(float start) const {
        const NoteArray& notes = Notes(song_);
        for (int32_t i = 0; i < notes.count; ++i) {
            if (notes.notes[i].start == start) return notes.notes[i];
        }
        ADD_FAILURE() << "no note at " << start;
        return notes.notes[0];
    }

    SBRipScript* script_ = nullptr;
    // Cleared in TearDown under the script lock and not left to the destructor, which would run
    // without it.
    std::map<ScriptKind, std::unique_ptr<StandInKind>> standIns_;
};

// The whole error text as Run returns it, with the suffix taken from the same helper the program
// has for it, so the tests do not repeat its wording.
std::string MissingRip(const std::string& body) { return "RuntimeError: " + WithSupportSuffix(body); }

// --- The object -------------------------------------------------------------

TEST_F(RipTest, FindsItsItemAgainAndRaisesOnceItHasGone) {
    // Only the key is carried from one Run to the next. Each piece of code builds its Rip object
    // anew, which also exercises the lookup by key.
    const std::string song = RipOf(0);
    EXPECT_EQ(Run("rip = " + song + "\nresult = bool(rip), rip.name"), "(True, 'Song')");
    EXPECT_EQ(Run("rip = " + song + "\nrip.__init__(1, 1)"),
              "TypeError: Calling __init__() manually on a Rip is not supported");
    // The key is valid here and the second argument is not, so the lookup fails with its own
    // numbered message, unlike the plain 'Rip not found' further down.
    EXPECT_EQ(Run("sonabelle.Rip(" + std::to_string(ripList().entries[0].key) + ", 9999)"),
              MissingRip("Rip not found (3)"));
    // Equality goes by the item: two separately written constructions with the same key are equal.
    // A comparison with another type answers False and does not raise.
    EXPECT_EQ(Run("result = " + song + " == " + song + ", " + song + " != " + RipOf(1) + ", " + song + " == 5"),
              "(True, True, False)");

    // An unloaded Rip is loaded by its truth.
    ASSERT_FALSE(ripList().entries[2].IsLoaded());
    EXPECT_EQ(Run("result = bool(" + RipOf(2) + ")"), "True");
    EXPECT_TRUE(ripList().entries[2].IsLoaded());

    // Gone for good after remove.
    EXPECT_EQ(Run("a = " + RipOf(1) + "\na.remove()\n"
                  "try:\n    a.name\nexcept RuntimeError as e:\n    result = str(e), bool(a)\n"),
              "('Rip not found', False)");
    // The list starts with three entries, so one removal leaves two.
    EXPECT_EQ(ripList().Count(), 2);
}

// --- What it hands out -------------------------------------------------------

TEST_F(RipTest, HandsOutRangesAndItemsOfItsTrack) {
    const std::string song = "rip = " + RipOf(0) + "\n";
    // One call on the Rip and what its result must have been built from: either the recorded
    // arguments or, when those are empty, the start and end of the note list behind it.
    struct Case {
        std::string call;
        ScriptKind kind;
        std::string args;  // "" when a note list's range is checked instead
        std::pair<float, float> range;
    };
    NoteSelection().start = 1.3f;  // the editor's time selection: within bars 2 and 3
    NoteSelection().end = 3.7f;
    // Scripts count bars from 1 and the objects are built from 0. bar_range(5, 2) is put in order
    // as 2 to 5 and arrives as (1, 4), past the Rip's four bars without being cut. Times given
    // backwards are swapped too, so time_range(3, 1) covers 1 to 3. An end of -5 is kept by
    // note_group as -5 to 0, while time_range limits it to 0. A start alone runs to the Rip's end
    // at 5 seconds.
    const std::vector<Case> cases = {
        {"rip.note_group()", ScriptKind::NoteGroup, "", {-1.0f, -1.0f}},
        {"rip.note_group(end=-5)", ScriptKind::NoteGroup, "", {-5.0f, 0.0f}},
        {"rip.note_group(start=2)", ScriptKind::NoteGroup, "", {2.0f, 5.0f}},
        {"rip.time_range(end=-5)", ScriptKind::TimeRange, "", {0.0f, 0.0f}},
        {"rip.time_range(3, 1)", ScriptKind::TimeRange, "", {1.0f, 3.0f}},
        {"rip.bar_range(first=0)", ScriptKind::BarRange, "(-1, -2)", {}},
        {"rip.bar_range(5, 2)", ScriptKind::BarRange, "(1, 4)", {}},
        {"rip.bar_range(last=2)", ScriptKind::BarRange, "(0, 1)", {}},
        {"rip.bars", ScriptKind::BarRange, "(0, 3, True)", {}},
        {"rip.bar(2)", ScriptKind::Bar, "(1)", {}},
        {"rip.ripcuts", ScriptKind::RipcutGroup, "(rip)", {}},
        {"rip.notes", ScriptKind::NoteGroup, "", {0.0f, 5.0f}},
        {"rip.selected_bar_range", ScriptKind::BarRange, "(1, 2)", {}},
        {"sonabelle.Rip(" + std::to_string(ripList().entries[0].ripCuts[0].key) + ", -1).ripcuts",
         ScriptKind::RipcutGroup, "()", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Run(song + "made = " + c.call + "\nresult = type(made).__name__"),
                  std::string("'") + ScriptTypeRow(c.kind).name + "'");
        // Compares exactly: the expected limits are whole numbers, which floats hold without
        // rounding.
        if (c.args.empty()) {
            EXPECT_EQ(ListRange(c.kind), c.range);
        } else {
            EXPECT_EQ(Args(c.kind), c.args);
        }
    }
    // Repeated reads of these attributes must give the same object, not an equal one. play returns
    // the Rip itself so that calls can be chained.
    EXPECT_EQ(Run(song + "result = rip.bars is rip.bars, rip.selected_notes is rip.selected_notes, rip.play() is rip"),
              "(True, True, True)");
    // A selection of -1 to -1 stands for none, and then the attribute is None instead of an empty
    // range.
    NoteSelection().start = NoteSelection().end = -1.0f;
    EXPECT_EQ(Run(song + "result = rip.selected_bar_range"), "None");
    // 3072 is the last bar number allowed, so 3073 is the first one refused.
    EXPECT_EQ(Run(song + "rip.bar_range(last=3073)"),
              "RuntimeError: BarRange 'last' bar number must not be greater than 3072");
    EXPECT_EQ(Run(song + "rip.bar_range()"), "RuntimeError: At least one of 'first' or 'last' must be supplied");
    EXPECT_EQ(Run(song + "rip.time_range()"), "RuntimeError: At least one of 'start' or 'end' must be supplied");
    EXPECT_EQ(Run(song + "rip.note_group(0, 400000)"),
              "RuntimeError: NoteGroup 'end' time must not be greater than 360000 seconds");
    EXPECT_EQ(Run(song + "rip.bar(0)"), "ValueError: 'number' must be at least 1");
}

TEST_F(RipTest, AttributesReadTheTrackAndTheRipList) {
    const std::string second = "rip = " + RipOf(1) + "\n";
    EXPECT_EQ(Run(second + "result = rip.start, rip.end, rip.number_of_bars, rip.source_channels, "
                           "rip.source_sample_rate, rip.file_name.endswith('/Second.rip'), rip.show_ripcuts"),
              "(0.0, 8.0, 4, 1, 44100, True, False)");
    // Nothing is playing and this object was built without a progress, so there is no value to
    // give and the read raises.
    EXPECT_EQ(Run(second + "rip.progress"), "RuntimeError: Progress of Rip through a loop not available");
    const std::string shelved = std::to_string(ripList().entries[2].key);
    // Reading the name does not load the Rip; a progress is kept.
    EXPECT_EQ(Run("result = sonabelle.Rip(" + shelved + ", -1, 0.25).progress, sonabelle.Rip(" + shelved + ", -1).name"),
              "(0.25, 'Shelved')");
    EXPECT_FALSE(ripList().entries[2].IsLoaded());

    // The setter takes the truth of any value, and the getter answers with a bool: 1 goes in and
    // True comes out. The state is a flag of the list entry, which the next check reads directly.
    EXPECT_EQ(Run(second + "rip.show_ripcuts = 1\nresult = rip.show_ripcuts"), "True");
    EXPECT_NE(ripList().entries[1].flags & kRipEntryRipCutsShown, 0);
    struct Case {
        std::string code;
        std::string error;
    };
    // Each refusal has to leave the name as it was, which is checked after the loop. The
    // ValueError raised inside __bool__ does not reach the script: the setter puts its own
    // TypeError in its place.
    const std::vector<Case> refusals = {
        {"del rip.name", "AttributeError: A Rip's name cannot be deleted"},
        {"rip.name = 5", "TypeError: A Rip's name must be a string"},
        {"rip.name = ''", "RuntimeError: Rip name cannot be empty"},
        {"del rip.show_ripcuts", "AttributeError: A Rip's show_ripcuts status cannot be deleted"},
        {"class Odd:\n    def __bool__(self):\n        raise ValueError()\nrip.show_ripcuts = Odd()",
         "TypeError: 'show_ripcuts' must be set to True or False"},
    };
    for (const Case& c : refusals) EXPECT_EQ(Run(second + c.code), c.error) << c.code;
    EXPECT_EQ(Text16ToUtf8(ripList().entries[1].name), "Second");

    // A long name is cut before a pair that would be split; nothing else
    // of the entry changes.
    SetRipListEntryModified(1, 0);
    // The name holds up to 127 UTF-16 units and the emoji takes two. After 126 letters its halves
    // would be units 127 and 128, so the cut at 127 would split it and the name ends at 126.
    EXPECT_EQ(Run(second + "rip.name = 'a' * 126 + '\\U0001F600' + 'b' * 72\nresult = rip.name == 'a' * 126"), "True");
    EXPECT_EQ(Text16Length(ripList().entries[1].name), 126u);
    EXPECT_FALSE(IsRipListEntryModified(1));
    // With 125 letters the pair fills units 126 and 127 and just fits, and the b's are dropped.
    // Python counts the emoji as one character, so the length is 126 and not 127.
    EXPECT_EQ(Run(second + "rip.name = 'a' * 125 + '\\U0001F600' + 'b' * 72\nresult = len(rip.name)"), "126");
}

// --- Its edits --------------------------------------------------------------------

TEST_F(RipTest, MakesRipCutsAndLeavesNoneWhenTheFileCannotBeRead) {
    const std::string song = "rip = " + RipOf(0) + "\n";
    // The mark is cleared first, so that finding it set afterwards shows that new_ripcut set it.
    SetRipListEntryModified(0, 0);
    EXPECT_EQ(Run(song + "cut = rip.new_ripcut('Fresh')\nresult = cut.name"), "'Fresh'");
    // The entry starts with one RipCut, so the new one is at index 1. The size is asserted because
    // the next line indexes with it.
    ASSERT_EQ(ripList().entries[0].RipCutCount(), 2);
    EXPECT_TRUE(IsRipListEntryModified(0));
    const int32_t freshTrack = ripList().entries[0].ripCuts[1].track;
    // A RipCut has a track of its own, which points back to the track of the Rip it belongs to.
    // Both ways of adding a RipCut must set this link.
    EXPECT_EQ(trackStore().records[freshTrack].ripTrack, song_);

    const std::string second = (RipsFolder() / "Second.rip").string();
    EXPECT_EQ(Run(song + "cut = rip.add_ripcut('" + second + "')\nresult = cut.name, cut.number_of_bars"),
              "('Second', 4)");
    ASSERT_EQ(ripList().entries[0].RipCutCount(), 3);
    const int32_t added = ripList().entries[0].ripCuts[2].track;
    // Four notes in the new track show that the file's content was read, not just its name.
    EXPECT_EQ(trackStore().records[added].noteArrays[0].count, 4);
    EXPECT_EQ(trackStore().records[added].ripTrack, song_);

    // A damaged file leaves no RipCut behind.
    const std::filesystem::path damaged = RipsFolder() / "Damaged.rip";
    // The file exists, so it passes the check for a missing file and fails only while being
    // loaded. By then a RipCut may already be under way, and the count of 3 shows that nothing of
    // it stays in the list.
    WriteFile(damaged, "not a Rip");
    EXPECT_EQ(Run(song + "rip.add_ripcut('" + damaged.string() + "')"), "RuntimeError: Rip could not be loaded");
    EXPECT_EQ(ripList().entries[0].RipCutCount(), 3);
    EXPECT_EQ(Run(song + "rip.add_ripcut('Nothing.rip')"),
              "FileNotFoundError: Ripcut could not be added - file does not exist");
    EXPECT_EQ(Run(song + "rip.add_ripcut('/tmp/')"), "RuntimeError: A valid file name must be specified.");
}

TEST_F(RipTest, MovesWithinTheListWhateverTheAmount) {
    const uint32_t song = ripList().entries[0].key;
    struct Case {
        std::string by;
        int32_t expected;
    };
    // The moves build on each other, each starting where the last one ended: 0 to 1, then to the
    // last place 2, back to 0, and no move. From place 1 a move by 2**31 - 1 would overflow a
    // 32-bit sum, so the limits have to hold without relying on one.
    for (const Case& c : std::vector<Case>{{"1", 1}, {"2**31 - 1", 2}, {"-2**31", 0}, {"0", 0}}) {
        // Both start at -1, so a lookup that finds nothing cannot pass for a valid place.
        int32_t entry = -1;
        int32_t cut = -1;
        ASSERT_EQ(Run("sonabelle.Rip(" + std::to_string(song) + ", -1).move(" + c.by + ")"), "");
        FindRipByKey(song, &entry, &cut);
        EXPECT_EQ(entry, c.expected) << c.by;
    }
    int32_t entry = -1;
    int32_t cut = -1;
    FindRipByKey(song, &entry, &cut);
    // A second RipCut is needed to give the first one somewhere to go. A RipCut moves among the
    // RipCuts of its own Rip, so a move by 1000 stops at index 1.
    Run("sonabelle.Rip(" + std::to_string(song) + ", -1).new_ripcut('Later')");
    const uint32_t first = ripList().entries[static_cast<size_t>(entry)].ripCuts[0].key;
    EXPECT_EQ(Run("sonabelle.Rip(" + std::to_string(first) + ", -1).move(1000)"), "");
    FindRipByKey(first, &entry, &cut);
    EXPECT_EQ(cut, 1);
}

TEST_F(RipTest, RemovesAnItemAtOnceOrAfterItsPlayback) {
    // Not playing: gone from the list.
    const uint32_t cutKey = ripList().entries[0].ripCuts[0].key;
    EXPECT_EQ(Run("cut = " + RipOf(0, 0) + "\ncut.remove()\nresult = bool(cut)"), "False");
    EXPECT_EQ(ripList().entries[0].RipCutCount(), 0);
    int32_t entry = -1;
    int32_t ripCut = -1;
    // A negative answer means that no item has this key any more.
    EXPECT_LT(FindRipByKey(cutKey, &entry, &ripCut), 0);

    // Playing: its key goes at once, the removal waits for the playback's end.
    const int32_t list = NoteListFromTimeRange(second_, false, 0.0f, 8.0f);
    // Starts playback of the second Rip's own range, so that the removal below finds the track in
    // use.
    PlayNoteList(list);
    ASSERT_NE(PlayingNoteList(), nullptr);
    document::AudioHooks& audio = document::audioHooks();
    // The hooks are shared by the whole process, so they are copied here and put back right after
    // the one call that needs playback to look active.
    const document::AudioHooks saved = audio;
    audio.IsWavePlaybackActive = [] { return true; };
    // (Only a resolved track is known to be the one playing.)
    EXPECT_EQ(Run("rip = " + RipOf(1) + "\nrip.start\nrip.delete()\nresult = bool(rip)"), "False");
    audio = saved;
    // The track is noted for removal when its playback stops. Until then the entry and its file
    // stay, so the count is still 3, but the entry's key has been replaced. That is why the
    // script's object is already false.
    EXPECT_EQ(removedTrackStop().track, second_);
    EXPECT_EQ(removedTrackStop().value, 1) << "the file goes with it";
    EXPECT_EQ(ripList().entries[1].key, static_cast<uint32_t>(INT32_MAX));
    EXPECT_EQ(ripList().Count(), 3);
    EXPECT_TRUE(std::filesystem::exists(RipsFolder() / "Second.rip"));
    // This record outlives the test, so it is emptied to keep the pending removal from reaching a
    // later one.
    removedTrackStop() = {};
}

TEST_F(RipTest, UndoBeginSuspendsTheRipsStepsUntilUndoEnd) {
    const std::string key = std::to_string(ripList().entries[0].key);
    const std::string rip = "rip = " + RipOf(0) + "\n";
    const std::string edits = "calls.edit(" + key + ", 1)\ncalls.edit(" + key + ", 2)\n";
    // The checks count from this number, since the track may already have steps of its own.
    const int32_t before = UndoSteps(song_);
    // undo_begin stores the one step that holds every note; the edits
    // after it store none.
    EXPECT_EQ(Run(rip + "result = rip.undo_begin() is rip\n" + edits), "True");
    EXPECT_EQ(UndoSteps(song_), before + 1);
    // A second undo_begin without an undo_end between is accepted, and the Rip's five notes are
    // still there to read.
    EXPECT_EQ(Run(rip + "rip.undo_begin()\nrip.undo_begin()\nresult = len(calls.starts(" + key + "))"), "5");
    EXPECT_EQ(Run(rip + "rip.undo_begin()\nresult = rip.undo_end() is rip\n" + edits), "True");
    // The two runs before this one left their undo_begin open, yet after a single undo_end in the
    // last run no suspension is left on the script.
    EXPECT_TRUE(script_->undoDisables.empty());
    // One step comes from the first run and two from the last, so the middle run, which edits
    // nothing, adds none.
    EXPECT_EQ(UndoSteps(song_), before + 3) << "undo_begin's own step and one for the edits";
}

TEST_F(RipTest, InsertsBarsTimeAndNotes) {
    const std::string song = "rip = " + RipOf(0) + "\n";
    // Four bars and three new ones make seven. The new range starts at bar 2, index 1, and its
    // last index is 1 + 3 - 1 = 3.
    EXPECT_EQ(Run(song + "rip.insert_bars(2, 3)\nresult = rip.number_of_bars"), "7");
    EXPECT_EQ(Args(ScriptKind::BarRange), "(1, 3)");
    EXPECT_EQ(Run(song + "rip.insert_bars(0, 1)"), "ValueError: 'at' must be at least 1");
    EXPECT_EQ(Run(song + "rip.insert_bars(1, 0)"), "ValueError: 'number' must be at least 1");
    // The number passes the argument check and fails in the command itself, hence the other kind
    // of error. The bar count must still be 7 afterwards.
    EXPECT_EQ(Run(song + "rip.insert_bars(2, 2**31 - 1)"),
              "RuntimeError: " + WithCommandFailureSuffix("BarRange could not be inserted"));
    EXPECT_EQ(trackStore().records[song_].barCount, 7);

    const float lastStart = Notes(song_).notes[4].start;
    EXPECT_EQ(Run(song + "result = type(rip.insert_time(0.6, 1.5)).__name__"), "'TimeRange'");
    // The last note starts after 0.6 and so moves later by the whole inserted duration.
    EXPECT_FLOAT_EQ(Notes(song_).notes[4].start, lastStart + 1.5f);
    EXPECT_EQ(Run(song + "rip.insert_time(-1, 1)"), "ValueError: 'at' must be at least 0");
    EXPECT_EQ(Run(song + "rip.insert_time(0, 0)"), "ValueError: 'duration' must be greater than 0");

    EXPECT_EQ(Run(song + "made = rip.add_note(0.5, percussion=True)"), "");
    // The note is first appended behind the five existing ones, so its object is built with index
    // 5, although it belongs near the front by time.
    EXPECT_EQ(Args(ScriptKind::Note), "(5)");
    // The end of the access puts the new note in its place by time.
    const NoteRecord& drum = NoteStartingAt(0.5f);
    EXPECT_FLOAT_EQ(drum.pitch, 28.0f);
    // 41.2034 Hz is the frequency of MIDI note 28 when A4 is 440 Hz, so pitch and frequency agree.
    EXPECT_FLOAT_EQ(drum.frequency, 41.2034f);
    ASSERT_NE(drum.analysis, nullptr);
    EXPECT_EQ(drum.analysis->harmonicCount, 48);
    EXPECT_TRUE(IsPercussionNote(drum));
    EXPECT_EQ(Run(song + "made = rip.add_note(at=20.0, duration=2.0)"), "");
    const NoteRecord& tone = NoteStartingAt(20.0f);
    EXPECT_FLOAT_EQ(tone.pitch, 60.0f);
    EXPECT_EQ(tone.analysis->harmonicCount, 1);
    // The end may differ a little from 20 + 2 = 22, so the check allows 0.05 seconds.
    EXPECT_NEAR(tone.end, 22.0f, 0.05f);
    // The note lies far behind the old end of the Rip, so the bar lines had to be carried on. The
    // thousandth allows for float rounding.
    EXPECT_GE(BarLineOf(trackStore().records[song_], trackStore().records[song_].barCount), tone.end - 0.001f)
        << "the bar lines reach the new note";

    // The note limit: nothing is added.
    NoteArray& notes = Notes(song_);
    const int32_t count = notes.count;
    // Only the number is raised; there are no notes behind it. The call has to refuse on the count
    // alone, and the true count is put back before anything else reads the notes.
    notes.count = 100000;
    EXPECT_EQ(Run(song + "rip.add_note(0.5)"), "ValueError: It is not possible to have more than 100000 notes in a Rip");
    notes.count = count;
}

TEST_F(RipTest, RefusesTimesThatWouldGrowTheRipBeyondItsLimitsAndChangesNothing) {
    const std::string song = "rip = " + RipOf(0) + "\n";
    struct Case {
        std::string call;
        std::string error;
    };
    // NaN makes every ordered comparison false and would slip past the limits, so it needs a check
    // of its own. The duration limit applies to the end: 359999.5 + 1 gives 360000.5 and is
    // refused although the start is allowed. For a note of 1e6 seconds the limit of 30 seconds on
    // its length answers first.
    const std::vector<Case> cases = {
        {"rip.add_note(float('nan'))", "ValueError: 'at' must be a finite number"},
        {"rip.add_note(0, float('inf'))", "ValueError: 'duration' must be a finite number"},
        {"rip.add_note(-1)", "ValueError: 'at' must not be less than 0"},
        {"rip.add_note(0, -1)", "ValueError: 'duration' must not be less than 0"},
        {"rip.add_note(0, 1e6)", "RuntimeError: Notes cannot be longer than 30 seconds"},
        {"rip.add_note(1e9)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"rip.add_note(359999.5, 1)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"rip.insert_time(float('nan'), 1)", "ValueError: 'at' must be a finite number"},
        {"rip.insert_time(0, float('nan'))", "ValueError: 'duration' must be a finite number"},
        {"rip.insert_time(0, 1e30)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"rip.insert_time(359999, 2)", "RuntimeError: The Rip duration cannot be longer than 360000 seconds"},
        {"rip.note_group(start=float('nan'))", "ValueError: 'start' must be a finite number"},
        {"rip.time_range(end=float('-inf'))", "ValueError: 'end' must be a finite number"},
    };
    // Notes, bar count and undo steps are taken once before all the calls. A refusal therefore has
    // to come before the edit stores its undo step, not just before it changes a note.
    const std::vector<NoteFileImage> before = TrackImage(song_);
    const int32_t bars = trackStore().records[song_].barCount;
    const int32_t steps = UndoSteps(song_);
    for (const Case& c : cases) EXPECT_EQ(Run(song + c.call), c.error) << c.call;
    EXPECT_TRUE(TrackImage(song_) == before);
    EXPECT_EQ(trackStore().records[song_].barCount, bars);
    EXPECT_EQ(UndoSteps(song_), steps);
}

// --- Export -------------------------------------------------------------------------

class RipExportTest : public RipTest {
protected:
    void SetUp() override {
        RipTest::SetUp();
        saved_ = document::interactionHooks();
        selection().reset();
        // Answers 1 and the span when one is set, otherwise 0 with both ends at -1. The lambda
        // captures nothing, so it reads the span from a static. That static outlives a test, which
        // is why SetUp resets it.
        document::interactionHooks().GetSelectionSpan = [](float& start, float& end, const NoteList*) -> int32_t {
            start = selection() ? selection()->first : -1.0f;
            end = selection() ? selection()->second : -1.0f;
            return selection() ? 1 : 0;
        };
    }
    void TearDown() override {
        // The hooks are shared by the whole process and are put back before the document is taken
        // down.
        document::interactionHooks() = saved_;
        RipTest::TearDown();
    }
    static std::optional<std::pair<float, float>>& selection() {
        static std::optional<std::pair<float, float>> span;
        return span;
    }
    static std::uintmax_t SizeOf(const std::filesystem::path& file) {
        // A missing file counts as 0 bytes, because file_size would throw for it and end the test
        // without a useful comparison.
        return std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
    }

    document::InteractionHooks saved_;
};

TEST_F(RipExportTest, AnswersItsStatusesAndRefusesBadArguments) {
    const std::string song = "rip = " + RipOf(0) + "\n";
    const std::string cut = "rip = " + RipOf(0, 0) + "\n";
    struct Case {
        std::string code;
        std::string answer;
    };
    // The answers shown: 0 for written, 1 for a file that already exists, 2 for a path without a
    // file name, 3 for a place that cannot be written and 4 for a RipCut. Wrong argument values
    // raise instead. The order matters: an existing file answers 1 even with a type that would
    // otherwise be refused.
    const std::vector<Case> cases = {
        {cut + "result = rip.export()", "4"},
        {song + "result = rip.export('Song.rip', type=7)", "1"},  // it is there: nothing else is checked
        {song + "result = rip.export('/tmp/')", "2"},
        {song + "result = rip.export('Other', sample_rate=5000)",
         "RuntimeError: 'sample_rate' must be a value between 6000 and 192000"},
        {song + "result = rip.export('Other', channels=3)",
         "RuntimeError: 'channels' currently must be either 1 (for mono) or 2 (for stereo)"},
        {song + "result = rip.export('Other', type=7)",
         "RuntimeError: 'type' must be one of RIP, WAV16, WAV24, WAV32, FLAC16, FLAC32, OGG32 or MP3"},
        {song + "result = rip.export('/nowhere/at/all/Song', type=100, sample_rate=8000)", "3"},
        {song + "result = rip.export('folder/Copy')", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.answer) << c.code;
    EXPECT_TRUE(std::filesystem::exists(RipsFolder() / "Copy.rip")) << "beside the Rip's file, without the folder part";
    // The refused export of the RipCut must not have written a file either.
    EXPECT_FALSE(std::filesystem::exists(RipsFolder() / "Cut.rip"));
}

TEST_F(RipExportTest, WritesTheWholeRipWhateverTheViewsTimeSelection) {
    const std::filesystem::path whole = RipsFolder() / "Whole.wav";
    const std::filesystem::path selected = RipsFolder() / "Selected.wav";
    const std::filesystem::path other = RipsFolder() / "Other.wav";
    // The selection belongs to the view of the current track, so the test means something only if
    // the exported Rip is that one.
    ASSERT_EQ(trackStore().current, song_);
    selection() = std::pair{0.0f, 0.5f};
    EXPECT_EQ(Run("result = " + RipOf(0) + ".export('" + whole.string() + "', type=100, sample_rate=8000, channels=1)"),
              "0");
    EXPECT_EQ(Run("result = " + RipOf(1) + ".export('" + other.string() + "', type=100, sample_rate=8000, channels=1)"),
              "0") << "another Rip than the current one";
    // The interface's bounce still writes the selection only.
    Text16 path[kPathCapacity];
    ASSERT_TRUE(BounceTrack(Text16FromUtf8(path, kPathCapacity, selected.string()), 8000, 1, 16, song_));
    // The Rip lasts 5 seconds and the selection half a second, so at the same rate and channel
    // count the whole file is about ten times as large. A factor of 4 leaves room for headers and
    // still tells the two apart.
    EXPECT_GT(SizeOf(whole), 4 * SizeOf(selected));
    // A missing file has size 0 and would pass the comparison above, so the selection's file must
    // be shown to exist with content.
    EXPECT_GT(SizeOf(selected), 0u);
    EXPECT_GT(SizeOf(other), SizeOf(selected));
}

TEST_F(RipExportTest, AnMp3IsAlwaysStereo16BitAt44100Or48000) {
    const std::filesystem::path mp3 = RipsFolder() / "Song.mp3";
    // Asks for mono at 22050 on purpose: the export accepts both values, and the file comes out as
    // stereo at 44100.
    EXPECT_EQ(Run("result = " + RipOf(0) + ".export('Song', type=400, sample_rate=22050, channels=1)"), "0");
    Text16 from[kPathCapacity];
    Text16 to[kPathCapacity];
    // Decoding the MP3 to a wave file makes its format readable from the wave header. The call
    // also fills `to` with the path that OpenWaveRiff uses next.
    ASSERT_EQ(Mp3DecodeToWave(Text16FromUtf8(from, kPathCapacity, mp3.string()),
                              Text16FromUtf8(to, kPathCapacity, (RipsFolder() / "back.wav").string()), true, -1, -1),
              0);
    WaveRiffReader reader;
    ASSERT_EQ(OpenWaveRiff(&reader, to, 0), 0);
    EXPECT_EQ(reader.format.sampleRate, 44100u);
    EXPECT_EQ(reader.format.channels, 2);
    EXPECT_EQ(reader.format.bitsPerSample, 16);
}

// --- The locks of add_ripcut ------------------------------------------------------------

// A thread that changes the RipList and the document together (state lock,
// document, RipList lock, in their order) waits for the document while a
// script reads a Rip file into a new RipCut: the script gives the document
// up and queues behind it for the locks in the same order, so both finish.
// (Waiting for the state lock while holding the document would deadlock.)
TEST_F(RipTest, AddingARipCutWaitsForTheRipListInTheLockOrder) {
    const std::string second = (RipsFolder() / "Second.rip").string();
    // 0 until the thread runs, 1 once it holds the state lock, 2 after it has released all three
    // locks.
    std::atomic<int> stage{0};
    // The script's access holds the document before the thread starts.
    LockMutexTimed(&DocumentLock, kWaitForever);
    std::thread background([&stage] {
        LockMutexTimed(&RipListStateLock, kWaitForever);
        // Set before the wait for the document, because the thread cannot report anything while it
        // is blocked there.
        stage = 1;
        LockMutexTimed(&DocumentLock, kWaitForever);
        LockMutexTimed(&RipListLock, kWaitForever);
        UnlockMutex(&RipListLock);
        UnlockMutex(&DocumentLock);
        UnlockMutex(&RipListStateLock);
        stage = 2;
    });
    while (stage == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stage 1 only says that the state lock is held. The short sleep gives the thread time to
    // reach its wait for the document.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // waiting for the document now
    std::atomic<bool> finished{false};
    std::thread watchdog([&finished] {
        // 2000 waits of 10 ms give the script about 20 seconds. Deadlocked threads cannot be
        // joined, so the watchdog ends the whole process and lets the test run fail instead of
        // hanging.
        for (int i = 0; i < 2000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) {
            std::fprintf(stderr, "add_ripcut deadlocked against the RipList lock\n");
            std::_Exit(1);
        }
    });
    // Runs while this thread still holds the document. The background thread can go on only if
    // add_ripcut lets go of it, and add_ripcut can go on only after that thread has released the
    // state lock.
    const std::string answer = RunAs(script_, "rip = " + RipOf(0) + "\nresult = rip.add_ripcut('" + second + "').name");
    // Released before the join, since the background thread could otherwise still be waiting for
    // the document. The watchdog is told last, so it covers the join as well.
    UnlockMutex(&DocumentLock);
    background.join();
    finished = true;
    watchdog.join();
    EXPECT_EQ(answer, "'Second'");
    EXPECT_EQ(stage.load(), 2);
}

// --- Notifications ------------------------------------------------------------------

class RipNotificationTest : public RipTest {
protected:
    // The Rip object of an entry with `count` Note objects (indices 0 ..
    // count - 1) registered, and `bars` Bar objects.
    void MakeLiveObjects(int32_t entry, int32_t count, int32_t bars = 0) {
        // An ASSERT in here leaves only this helper, not the test that calls it. Each object is
        // stored before it is registered, so TearDown releases it even when the registration
        // fails.
        ScriptLock lock;
        rip_ = GetOrCreateRipWrapper(ripList().entries[static_cast<size_t>(entry)].key, -1, kProgressNotSet);
        ASSERT_NE(rip_, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            notes_.push_back(StandIn(ScriptKind::Note).Make(rip_, i));
            ASSERT_TRUE(RegisterRipNoteObject(rip_, notes_.back()));
        }
        for (int32_t i = 0; i < bars; ++i) {
            bars_.push_back(StandIn(ScriptKind::Bar).Make(rip_, i));
            ASSERT_TRUE(RegisterRipBarObject(rip_, bars_.back()));
        }
    }
    void TearDown() override {
        {
            ScriptLock lock;
            for (PyObject* object : notes_) Py_DECREF(object);
            for (PyObject* object : bars_) Py_DECREF(object);
            Py_XDECREF(range_);
            Py_XDECREF(rip_);
        }
        RipTest::TearDown();
    }

    // The indices come in the order in which the objects were made, not in the order of the notes,
    // so position 0 is the same object throughout a test.
    static std::vector<int32_t> Indices(const std::vector<PyObject*>& objects) {
        std::vector<int32_t> indices;
        for (PyObject* object : objects) indices.push_back(HeadOf(object)->index);
        return indices;
    }
    uint32_t Key() const { return RipObjectOf(rip_)->ripKey; }

    PyObject* rip_ = nullptr;
    PyObject* range_ = nullptr;
    std::vector<PyObject*> notes_;
    std::vector<PyObject*> bars_;
};

constexpr int32_t kGone = kItemNotSet;

TEST_F(RipNotificationTest, NoteObjectsFollowRemovalsSwapsAndInsertions) {
    MakeLiveObjects(0, 7);
    // Notes 3 and 4 are removed: their objects lose their item, and 5 and 6 become 3 and 4.
    document::scriptingHooks().ShiftNoteObjects(Key(), 3, -2);
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{0, 1, 2, kGone, kGone, 3, 4}));
    // The objects trade places by the index they hold now: the first object goes from 0 to 4, and
    // the last, which had just become 4, goes to 0.
    document::scriptingHooks().SwapNoteObjects(Key(), 0, 4);
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{4, 1, 2, kGone, kGone, 3, 0}));
    // Three notes inserted at 2 raise the indices from 2 upwards, so 4, 2 and 3 become 7, 5 and 6,
    // while 0 and 1 stay. Objects that have lost their item are not counted up.
    document::scriptingHooks().ShiftNoteObjects(Key(), 2, 3);
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{7, 1, 5, kGone, kGone, 6, 0}));
    // Nothing for a count of 0 or a negative index.
    document::scriptingHooks().ShiftNoteObjects(Key(), -1, -1);
    document::scriptingHooks().ShiftNoteObjects(Key(), 0, 0);
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{7, 1, 5, kGone, kGone, 6, 0}));
    // Several notes removed at once, by a map of old to new indices.
    const uint32_t map[] = {0, kRemovedNote, 1, 2, 3, 4, 5, 6};
    document::scriptingHooks().RemapNoteObjects(Key(), map, 8);
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{6, kGone, 4, kGone, kGone, 5, 0}));
}

TEST_F(RipNotificationTest, TheDocumentsOwnEditsReachTheObjects) {
    MakeLiveObjects(0, 5);
    // A deletion through the note table.
    ASSERT_TRUE(DeleteNote(1, song_, Key(), false));
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{0, kGone, 1, 2, 3}));

    // A sort puts the notes in a new order; the objects go with their notes.
    NoteArray& notes = Notes(song_);
    // Start and end are swapped together so that each note keeps a valid span. The sort then has
    // to exchange notes 0 and 3, so the object at 0 goes to 3 and the one at 3 goes to 0.
    std::swap(notes.notes[0].start, notes.notes[3].start);
    std::swap(notes.notes[0].end, notes.notes[3].end);
    const float first = notes.notes[3].start;
    SortTrackNotes(song_, 0, false);
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{3, kGone, 1, 2, 0}));
    // Shows that the sort really moved the earliest note back to the front, so the changed indices
    // are not checked against an unsorted list.
    EXPECT_FLOAT_EQ(notes.notes[0].start, first);
}

TEST_F(RipNotificationTest, AnUndoRestoreGivesEveryObjectItsNewIndex) {
    MakeLiveObjects(0, 5);
    const std::string key = std::to_string(Key());
    // A step stored by a script edit; the added note goes with the undo.
    EXPECT_EQ(Run("calls.edit(" + key + ", 0)"), "");
    // Adds a sixth note, index 5, after the step was stored, so the undo takes it away again.
    ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(song_), 0));
    {
        ScriptLock lock;
        PyObject* added = StandIn(ScriptKind::Note).Make(rip_, 5);
        ASSERT_TRUE(RegisterRipNoteObject(rip_, added));
        notes_.push_back(added);
    }
    Undo(false);
    const std::vector<int32_t> after = Indices(notes_);
    // The five older notes exist before and after the undo and keep their indices. The sixth
    // object is covered by the last check of the test.
    EXPECT_EQ(std::vector<int32_t>(after.begin(), after.begin() + 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // A relink table: moved notes, a gone note.
    const std::vector<document::NoteRelinkEntry> table = {
        {4, 11, 0}, {0, 12, 1}, {0, 0xffffffffu, 0}, {1, 13, 0}, {2, 14, 0}, {3, 15, 0}};
    document::scriptingHooks().NotifyScriptsNotesRelinked(Key(), table.data(), static_cast<int32_t>(table.size()));
    // The note the undo took away stays missing.
    EXPECT_EQ(Indices(notes_), (std::vector<int32_t>{4, 0, kGone, 1, 2, kGone}));
}

TEST_F(RipNotificationTest, BarObjectsAndRangesFollowInsertionsRemovalsAndMoves) {
    MakeLiveObjects(0, 0, 4);
    {
        ScriptLock lock;
        range_ = StandIn(ScriptKind::BarRange).MakeRange(rip_, 0, 3);
        ASSERT_TRUE(AddRipBarRange(rip_, range_));
    }
    // Two bars inserted before bar 1 (the document reports them one by one).
    ASSERT_TRUE(InsertBars(song_, 1, 2));
    // Leaves the first Bar object out, so the comparisons cover the three that started at bars 1,
    // 2 and 3.
    const auto later = [this] {
        const std::vector<int32_t> all = Indices(bars_);
        return std::vector<int32_t>(all.begin() + 1, all.end());
    };
    EXPECT_EQ(later(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(RangeOf(range_)->last, 5) << "the whole range grows with them";
    // Bar 3 is removed: its object loses its item, 4 and 5 move down by one, and the range ends
    // one bar earlier.
    document::scriptingHooks().ShiftBarObjects(Key(), 3, -1);
    EXPECT_EQ(later(), (std::vector<int32_t>{kGone, 3, 4}));
    EXPECT_EQ(RangeOf(range_)->last, 4);
    // A block of one bar moved from 3 to the front.
    document::scriptingHooks().MoveBarObjects(Key(), 3, 0, 1);
    // The object at 3 follows its bar to 0. Bar 4 lies behind the stretch the move touches and
    // keeps its index.
    EXPECT_EQ(later(), (std::vector<int32_t>{kGone, 0, 4}));
}

TEST_F(RipNotificationTest, AnUnloadedRipIsNeitherLoadedNorTouched) {
    {
        ScriptLock lock;
        rip_ = GetOrCreateRipWrapper(ripList().entries[2].key, -1, kProgressNotSet);
        ASSERT_NE(rip_, nullptr);
        notes_.push_back(StandIn(ScriptKind::Note).Make(rip_, 2));
        ASSERT_TRUE(RegisterRipNoteObject(rip_, notes_.back()));
    }
    // In a loaded Rip, removing note 0 would turn the object's index 2 into 1. Here the object
    // must keep its 2, and the notification must not load the file to find out more.
    document::scriptingHooks().ShiftNoteObjects(Key(), 0, -1);
    const uint32_t order[] = {0};
    document::scriptingHooks().ReorderNoteObjects(Key(), order, 1);
    EXPECT_FALSE(ripList().entries[2].IsLoaded());
    EXPECT_EQ(Indices(notes_), std::vector<int32_t>{2});
}

// Every notification, as the document would call it.
void CallEveryNotification() {
    const uint32_t order[] = {0};
    const document::NoteRelinkEntry table[] = {{0, 1, 0}};
    ShiftNoteObjects(1, 0, 1);
    ShiftNoteObjects(1, 0, -1);
    SwapNoteObjects(1, 0, 1);
    ShiftBarObjects(1, 0, 1);
    MoveBarObjects(1, 0, 1, 1);
    ReorderNoteObjects(1, order, 1);
    RemapNoteObjects(1, order, 1);
    RelinkNoteObjects(1, table, 1);
}

// A plain TEST without the fixture, as the fixture would start the interpreter whose absence is
// being tested.
TEST(RipNotificationDeathTest, WithoutTheRuntimeNothingTouchesTheInterpreter) {
    // The threadsafe style runs the binary again for the child process, so an interpreter started
    // by an earlier test in this process is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 requires that the calls return without a crash and that none of them has started
    // Python. _Exit ends the child at once, without running exit handlers that could change the
    // outcome.
    EXPECT_EXIT(
        {
            CallEveryNotification();
            std::_Exit(Py_IsInitialized() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
