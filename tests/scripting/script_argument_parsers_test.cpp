// The shared argument parsers of the script types, family by family, with
// stand-ins for the Rip, Note, NoteGroup and SliceRange types.

#include "script_test_runtime.h"

#include <climits>
#include <functional>
#include <memory>
#include <sstream>

#include "../support/document_fixture.h"
#include "../support/synthetic_rip.h"
#include "script_stand_in_types.h"
#include "scripting/script_argument_parsers.h"

namespace {

using namespace script_test;

struct ParserCase {
    const char* call;  // Python: f(...) with the names own, rip, note, group, slices, effect
    const char* expected;
};

class ScriptArgumentParsersTest : public DocumentTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRuntime());
        DocumentTest::SetUp();
        AppendTracks(2);
        // The two tracks differ in origin and number of bars, so a result shows which one was
        // used: the last bar line is at 4 on track 0 and at 3.5 on track 1.
        SetBars(0, 0.0f, {1.0f, 2.0f, 3.0f, 4.0f});
        SetBars(1, 0.5f, {1.5f, 2.5f, 3.5f});
        ASSERT_EQ(AddSyntheticNote(0, SyntheticNote{}.Times(0.0f, 1.6f)), 0);
        ASSERT_EQ(AddSyntheticNote(1, SyntheticNote{}.Times(0.0f, 3.2f)), 0);
        // Taken before the first Python object is made and released in TearDown after the last one
        // is gone.
        lock_ = std::make_unique<ScriptLock>();
        rips_ = std::make_unique<StandInKind>(ScriptKind::Rip);
        notes_ = std::make_unique<StandInKind>(ScriptKind::Note);
        groups_ = std::make_unique<StandInKind>(ScriptKind::NoteGroup);
        sliceRanges_ = std::make_unique<StandInKind>(ScriptKind::SliceRange);
        own_.reset(rips_->Make(Py_None, 0));
        rip_.reset(rips_->Make(Py_None, 0));
        ownNote_.reset(notes_->Make(own_.get(), 0));
        note_.reset(notes_->Make(rip_.get(), 0));
        group_.reset(groups_->Make(own_.get(), 0));
        slices_.reset(sliceRanges_->MakeRange(ownNote_.get(), 0, 3));
        // A place is a track and a note index, with -1 for a Rip, which has no note. The own
        // objects lie on track 0 and the ones passed as arguments on track 1.
        rips_->places[own_.get()] = {0, -1};
        rips_->places[rip_.get()] = {1, -1};
        notes_->places[ownNote_.get()] = {0, 0};
        notes_->places[note_.get()] = {1, 0};
    }

    void TearDown() override {
        // The objects go before the kinds that made them, and both before the lock, since dropping
        // a reference needs it.
        for (Owned* object : {&own_, &rip_, &ownNote_, &note_, &group_, &slices_}) object->reset();
        sliceRanges_.reset();
        groups_.reset();
        notes_.reset();
        rips_.reset();
        lock_.reset();
        DocumentTest::TearDown();
        InitBaseFolders();  // the runtime's folders again
    }

    // Bars share their borders: the first starts at origin and each later one where its
    // predecessor ends. Three ends from 1.5 to 3.5 with origin 0.5 give three bars of one second.
    static void SetBars(int32_t track, float origin, const std::vector<float>& ends) {
        TrackRecord& record = *TrackAt(track);
        record.gridOrigin = origin;
        record.barCount = static_cast<int32_t>(ends.size());
        for (size_t bar = 0; bar < ends.size(); ++bar) record.barEnds[bar] = ends[bar];
    }

    // Runs the parser on the arguments of the call; its description of the
    // result, or the error it raised.
    std::string Parse(const std::string& call, const std::function<std::string(PyObject*, PyObject*)>& parser) {
        PyObject* globals = PyDict_New();
        // The cases call float and object, which are found through the builtins. The dictionary is
        // new for every call, so no case sees names left by another.
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        const std::pair<const char*, PyObject*> names[] = {
            {"own", own_.get()},     {"rip", rip_.get()},       {"note", note_.get()},
            {"group", group_.get()}, {"slices", slices_.get()}, {"effect", effectFunction()}};
        for (const auto& [name, value] : names) PyDict_SetItemString(globals, name, value);
        // For "f(rip, bar=3)" made becomes ((rip,), {'bar': 3}). A call without keywords yields an
        // empty dictionary, so the parser is not handed a null one here.
        Owned ran(PyRun_String(("f = lambda *a, **k: (a, k)\nmade = " + call + "\n").c_str(), Py_file_input, globals,
                               globals));
        std::string answer = "could not build the arguments";
        if (ran != nullptr) {
            PyObject* made = PyDict_GetItemString(globals, "made");
            answer = parser(PyTuple_GetItem(made, 0), PyTuple_GetItem(made, 1));
        }
        // made and the two items taken from it are borrowed references that globals keeps alive,
        // so it can be released only after the parser has run.
        Py_DECREF(globals);
        // A pending exception takes precedence over the answer. A parser that fails without
        // raising therefore shows up as an empty string, and one that succeeds but leaves an error
        // behind shows the error.
        if (!PyErr_Occurred()) return answer;
        PyObject *type, *value, *traceback;
        // Fetching also clears the error indicator, so PyObject_Str can be called and the next
        // case starts without a pending error. The three references now belong to this function.
        PyErr_Fetch(&type, &value, &traceback);
        Owned text(PyObject_Str(value));
        answer = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " + PyUnicode_AsUTF8(text.get());
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return answer;
    }

    // Which of the test's objects it is.
    std::string Name(PyObject* object) const {
        const std::pair<const char*, PyObject*> names[] = {
            {"own", own_.get()},     {"rip", rip_.get()},       {"note", note_.get()},  {"ownNote", ownNote_.get()},
            {"group", group_.get()}, {"slices", slices_.get()}, {"effect", effectFunction()}};
        // A null pointer stands for an argument that was not given. Other objects are compared by
        // identity, and one that is none of the test's own gives "?".
        if (object == nullptr) return "-";
        for (const auto& [name, value] : names) {
            if (value == object) return name;
        }
        return "?";
    }

    static std::string Number(double value) {
        // The marker for a missing number prints as "-", which keeps it apart from a 0 that was
        // given or filled in.
        if (value == kNumberNotGiven) return "-";
        std::ostringstream text;
        text << value;
        return text.str();
    }

    // Any callable will do as an effect. The int type exists as long as the interpreter does, so
    // it needs no reference of its own.
    static PyObject* effectFunction() { return reinterpret_cast<PyObject*>(&PyLong_Type); }

    void RunCases(const std::vector<ParserCase>& cases,
                  const std::function<std::string(PyObject*, PyObject*)>& parser) {
        for (const ParserCase& test : cases) EXPECT_EQ(Parse(test.call, parser), test.expected) << test.call;
    }

    std::unique_ptr<ScriptLock> lock_;
    std::unique_ptr<StandInKind> rips_, notes_, groups_, sliceRanges_;
    Owned own_, rip_, ownNote_, note_, group_, slices_;
};

// Ends the error raised for an own Rip that cannot be located. The error from the check of a Rip
// given as an argument comes without it.
const std::string kSuffix = " (please email RipScript to support@sonabelle.app)";

// Scripts count bars from 1 and the target from 0, so 3 becomes 2. Without a number the target is
// the bar count, one past the last bar: 4 on track 0 and 3 on track 1. The Rip and the number may
// come in either order, and without a Rip target.rip stays null while the track is that of the own
// Rip.
TEST_F(ScriptArgumentParsersTest, BarTargets) {
    RunCases(
        {
            {"f(3)", "- track 0 bar 2"},
            {"f(3, rip)", "rip track 1 bar 2"},
            {"f(rip, 3)", "rip track 1 bar 2"},
            {"f(rip=rip, bar=3)", "rip track 1 bar 2"},
            {"f()", "- track 0 bar 4"},
            {"f(rip)", "rip track 1 bar 3"},
            {"f(3, bar=3)", "TypeError: Only one 'bar' can be supplied"},
            {"f(rip, rip)", "TypeError: Only one 'rip' can be supplied"},
            {"f(0)", "ValueError: 'bar' must be at least 1"},
            {"f(1.5)", "TypeError: Argument must be a Rip or a number"},
            {"f(rip=3)", "TypeError: argument 4 must be standin.Rip, not int"},
        },
        [&](PyObject* args, PyObject* kwds) {
            BarTarget target;
            if (!ParseBarTarget(args, kwds, own_.get(), &target)) return std::string();
            return Name(target.rip) + " track " + std::to_string(target.track) + " bar " + std::to_string(target.bar);
        });
}

TEST_F(ScriptArgumentParsersTest, TimeTargets) {
    const auto parser = [&](AbsentTime absent) {
        // The returned lambda outlives this call, so it copies absent instead of referring to it.
        return [this, absent](PyObject* args, PyObject* kwds) {
            TimeTarget target;
            if (!ParseTimeTarget(args, kwds, own_.get(), absent, &target)) return std::string();
            return Name(target.rip) + " track " + std::to_string(target.track) + " time " + Number(target.time);
        };
    };
    // A time before the first bar is raised to the grid origin, so -1 on track 1 gives 0.5. None
    // is refused here and does not count as a missing argument.
    RunCases(
        {
            {"f(2.5)", "- track 0 time 2.5"},
            {"f(rip, 2)", "rip track 1 time 2"},
            {"f(rip, -1)", "rip track 1 time 0.5"},
            {"f()", "- track 0 time -"},
            {"f(1, time=2)", "TypeError: Only one 'time' can be supplied"},
            {"f(float('nan'))", "ValueError: 'time' must be a finite number"},
            {"f(time=float('-inf'))", "ValueError: 'time' must be a finite number"},
            {"f(None)", "TypeError: Argument must be a Rip or a number"},
        },
        parser(AbsentTime::NotGiven));
    // With this setting a missing time becomes the end of the last bar of whichever track was
    // chosen, the own one or that of the given Rip.
    RunCases({{"f()", "- track 0 time 4"}, {"f(rip=rip)", "rip track 1 time 3.5"}}, parser(AbsentTime::LastBarLine));
}

TEST_F(ScriptArgumentParsersTest, TargetRipsMustStillExist) {
    const auto parser = [&](PyObject* args, PyObject* kwds) {
        BarTarget target;
        return ParseBarTarget(args, kwds, own_.get(), &target) ? std::string("parsed") : std::string();
    };
    // The own Rip is looked up only when no other is given, so the call that passes rip still
    // parses with the own one unloaded.
    rips_->places[own_.get()] = {kItemNotSet, -1};
    EXPECT_EQ(Parse("f(2)", parser), "RuntimeError: Rip not found" + kSuffix) << "the own Rip is not loaded";
    EXPECT_EQ(Parse("f(2, rip)", parser), "parsed");
    rips_->checkPasses = false;
    EXPECT_EQ(Parse("f(2, rip)", parser), "RuntimeError: Rip not found") << "the given Rip's own check";
}

// Start and end are put in order, so (4, 2) gives 2 and 4, and a negative start or duration
// becomes 0. An end alone is accepted and leaves the start marked as not given.
TEST_F(ScriptArgumentParsersTest, StretchSpans) {
    RunCases(
        {
            {"f(4, 2)", "2 4 -"},
            {"f(1, duration=3)", "1 - 3"},
            {"f(-3, duration=-2)", "0 - 0"},
            {"f(end=5)", "- 5 -"},
            {"f()", "TypeError: Either 'start', 'end' or 'duration' must be supplied"},
            {"f(end=2, duration=1)", "TypeError: Only one of 'end' or 'duration' may be supplied"},
            {"f(duration=float('nan'))", "ValueError: 'duration' must be a finite number"},
        },
        [&](PyObject* args, PyObject* kwds) {
            StretchSpan span;
            if (!ParseStretchSpan(args, kwds, &span)) return std::string();
            return Number(span.start) + " " + Number(span.end) + " " + Number(span.duration);
        });
}

TEST_F(ScriptArgumentParsersTest, NotesArguments) {
    const auto parser = [&](PyObject* args, PyObject* kwds) {
        PyObject* notes = nullptr;
        return ParseNotesArg(args, kwds, &notes) ? Name(notes) : std::string();
    };
    RunCases({{"f(note)", "note"}, {"f(notes=group)", "group"}, {"f(3)", "TypeError: 'notes' must be a Note or a NoteGroup"}},
             parser);
    // Parsing has to run the check that belongs to the type of the argument, so a group that no
    // longer exists is refused although its type is right.
    groups_->checkPasses = false;
    EXPECT_EQ(Parse("f(group)", parser), "RuntimeError: NoteGroup not found");
}

// A frame lasts 0.1 s on the own note and 0.2 s on the other, so 0.5 gives frame 5 and 0.6 on note
// gives 3. Without a time the frame is 16, one past the last, and 1e300 is limited to the largest
// int. Positional arguments are told apart by type and may come in any order.
TEST_F(ScriptArgumentParsersTest, SliceTargets) {
    // The notes have 16 frames over 1.6 s (the own note) and 3.2 s.
    RunCases(
        {
            {"f(0.5)", "ownNote 0.5 - frame 5"},
            {"f()", "ownNote - - frame 16"},
            {"f(note, 0.6, effect)", "note 0.6 effect frame 3"},
            {"f(effect, time=0.8, note=note)", "note 0.8 effect frame 4"},
            {"f(1e300)", "ownNote 1e+300 - frame 2147483647"},
            {"f(effect=None)", "ownNote - - frame 16"},
            {"f(effect, effect=effect)", "TypeError: Only one 'effect' can be supplied"},
            {"f(note, note)", "TypeError: Only one 'note' can be supplied"},
            {"f(object())", "TypeError: Argument must be a note, an effect function, or a time"},
            {"f(float('inf'))", "ValueError: 'time' must be a finite number"},
        },
        [&](PyObject* args, PyObject* kwds) {
            SliceTarget target;
            if (!ParseSliceTarget(args, kwds, ownNote_.get(), &target)) return std::string();
            return Name(target.note) + " " + Number(target.time) + " " + Name(target.effect) + " frame " +
                   std::to_string(target.frame);
        });
}

TEST_F(ScriptArgumentParsersTest, NoteTimeTargets) {
    const auto parser = [&](PyObject* ownNote) {
        return [this, ownNote](PyObject* args, PyObject* kwds) {
            SliceTarget target;
            if (!ParseNoteTimeTarget(args, kwds, ownNote, &target)) return std::string();
            return Name(target.note) + " frame " + std::to_string(target.frame);
        };
    };
    // The frames follow the same arithmetic as for slice targets, but an effect function is
    // refused here.
    RunCases({{"f(0.5)", "ownNote frame 5"}, {"f(time=0.6, note=note)", "note frame 3"},
              {"f(effect)", "TypeError: Argument must be a note or a time"}},
             parser(ownNote_.get()));
    // Without an own note a time alone has nothing to refer to and is an error, whereas a given
    // note without a time still leads to its end, frame 16.
    RunCases({{"f(0.5)", "TypeError: Could not parse arguments"}, {"f(note)", "note frame 16"}}, parser(nullptr));
    notes_->checkPasses = false;
    EXPECT_EQ(Parse("f(note)", parser(nullptr)), "RuntimeError: Note not found");
}

TEST_F(ScriptArgumentParsersTest, ByArguments) {
    // Negative amounts are allowed, and there is no default: leaving the argument out is an error.
    RunCases({{"f(2)", "2"}, {"f(by=-0.5)", "-0.5"}, {"f()", "TypeError: 'by' must be supplied"},
              {"f(by=float('nan'))", "ValueError: 'by' must be a finite number"}},
             [](PyObject* args, PyObject* kwds) {
                 double by = 0.0;
                 return ParseByArg(args, kwds, &by) ? Number(by) : std::string();
             });
}

TEST_F(ScriptArgumentParsersTest, SliceMixOptions) {
    // Leaving out mix gives the largest int, while an explicit 0 gives 31, so the two must not be
    // confused. The numbers 1 to 6 are all different to expose swapped fields. An extra positional
    // string is passed over without an error, and None for an object argument equals leaving it
    // out.
    RunCases(
        {
            {"f()", "- 0 0 0 0 0 mix 2147483647 - -"},
            {"f(mix=0)", "- 0 0 0 0 0 mix 31 - -"},
            {"f(slices, effect, 'ignored')", "slices 0 0 0 0 0 mix 2147483647 effect -"},
            {"f(this_volume=1, volume=2, fade_in=3, fade_out=4, transpose_by=5, mix=6, remove_to=slices)",
             "- 1 2 3 4 5 mix 6 - slices"},
            {"f(slice_range=None, effect=None, remove_to=None)", "- 0 0 0 0 0 mix 2147483647 - -"},
            {"f(slices, slice_range=slices)", "TypeError: Only one 'slice_range' can be supplied"},
            {"f(effect, effect=effect)", "TypeError: Only one 'effect' can be supplied"},
            {"f(volume=float('inf'))", "ValueError: 'volume' must be a finite number"},
            {"f(remove_to=3)", "TypeError: argument 'remove_to' must be sonabelle.SliceRange, not int"},
        },
        [&](PyObject* args, PyObject* kwds) {
            SliceMixOptions options;
            if (!ParseSliceMixArgs(args, kwds, &options)) return std::string();
            return Name(options.sliceRange) + " " + Number(options.thisVolume) + " " + Number(options.volume) + " " +
                   Number(options.fadeIn) + " " + Number(options.fadeOut) + " " + Number(options.transposeBy) +
                   " mix " + std::to_string(options.mix) + " " + Name(options.effect) + " " + Name(options.removeTo);
        });
    // A slice range that was recognised by its type must still pass its own check before the
    // options count as parsed.
    sliceRanges_->checkPasses = false;
    EXPECT_EQ(Parse("f(slices)", [](PyObject* args, PyObject* kwds) {
                  SliceMixOptions options;
                  return ParseSliceMixArgs(args, kwds, &options) ? std::string("parsed") : std::string();
              }),
              "RuntimeError: SliceRange not found");
}

TEST_F(ScriptArgumentParsersTest, RemoveTimbreOptions) {
    // The second case fixes the positional order: slice range, volume, fade in, fade out, remove
    // other, remove to. One object may fill both range arguments at once.
    RunCases(
        {
            {"f(slices)", "slices 0 0 0 False -"},
            {"f(slices, 1, 2, 3, True, slices)", "slices 1 2 3 True slices"},
            {"f(slices, remove_to=None)", "slices 0 0 0 False -"},
            {"f(slices, fade_in=float('nan'))", "ValueError: 'fade_in' must be a finite number"},
        },
        [&](PyObject* args, PyObject* kwds) {
            RemoveTimbreOptions options;
            if (!ParseRemoveTimbreArgs(args, kwds, &options)) return std::string();
            return Name(options.sliceRange) + " " + Number(options.volume) + " " + Number(options.fadeIn) + " " +
                   Number(options.fadeOut) + " " + (options.removeOther ? "True " : "False ") + Name(options.removeTo);
        });
}

TEST_F(ScriptArgumentParsersTest, OneBasedItems) {
    // Provides the Layer type for this test only. It is destroyed at the end of the test body,
    // while the fixture still holds the lock.
    StandInKind layers(ScriptKind::Layer);
    const auto parser = [&](PyObject* args, PyObject* kwds) {
        Owned item(MakeOneBasedItem(own_.get(), args, kwds, ScriptKind::Layer));
        return item != nullptr ? std::string(Py_TYPE(item.get())->tp_name) : std::string();
    };
    RunCases({{"f(3)", "standin.Layer"}, {"f(0)", "ValueError: 'number' must be at least 1"}}, parser);
    // Two cases ran but only one call was recorded, so the number 0 was refused before the item
    // type was reached.
    ASSERT_EQ(layers.calls.size(), 1u);
    // The check for at least 1 lets -1 pass, and the number arrives at the type as one above the
    // int range, which is why the message speaks of greater than maximum.
    EXPECT_EQ(Parse("f(-1)", parser), "OverflowError: signed integer is greater than maximum")
        << "a negative number reaches the item type, which refuses it";
}

}  // namespace
