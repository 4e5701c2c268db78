#include "audio/resynthesis.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <numeric>

#include "audio/codec_export_render.h"
#include "audio/interaction_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/playback_format.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_phases.h"
#include "document/notes_hooks.h"
#include "document/sine_table.h"
#include "document/track_store.h"
#include "platform/clocks.h"
#include "platform/key_state.h"
#include "platform/text16.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kLevelFloor = 1.0f;
constexpr float kPercussionLevelFloor = 0.5f;
constexpr int32_t kEchoPasses = 4;
constexpr int32_t kEchoFramesPerCode = 4;
constexpr double kEchoStepDecibels = -10.0;
constexpr double kFastPathBudget = 0.7;  // of the range's real-time length
constexpr size_t kFadeTableCacheSize = 256;
constexpr double kLongRenderSeconds = 5.0;            // a progress message for one track from here
constexpr double kLongMultiTrackRenderSeconds = 1.0;  // and for several tracks from here
constexpr int32_t kProgressPassCap = 3;
constexpr double kEmptyRangeMean = 65536.0;

double SineAt(const double* table, double phase) {
    return table[static_cast<int64_t>(phase * kSineTableScale) & kSineTableMask];
}

double RaisedAboveZero(double phase) {
    return phase < 0.0 ? phase + kTwoPi * std::ceil(-phase / kTwoPi) : phase;
}

float LevelFloor(const HarmonicRecord& record) {
    return IsPercussionRecord(record) ? kPercussionLevelFloor : kLevelFloor;
}

// The largest level of one layer (-1: the sum of the layers) of a harmonic
// over the record's frames.
float PeakLevel(const HarmonicRecord& record, int32_t harmonic, int32_t layer) {
    float peak = 0.0f;
    for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
        peak = std::max(peak, WVGetHarmonicLevel(&record, static_cast<uint32_t>(harmonic), frame, layer));
    }
    return peak;
}

// Milliseconds since a reading of the context's clock (a clock of 31 bits
// may wrap in between).
int32_t ElapsedMilliseconds(const RenderContext& context, int32_t since) {
    const uint32_t elapsed = static_cast<uint32_t>(context.milliseconds()) - static_cast<uint32_t>(since);
    return static_cast<int32_t>(elapsed & 0x7fffffffu);
}

// Fade tables by length, shared by every frame of every note of one render.
class FadeTableCache {
public:
    FadeTableCache() { tables_.reserve(kFadeTableCacheSize); }

    const std::vector<double>& For(int32_t length) {
        for (const std::vector<double>& table : tables_) {
            if (static_cast<int32_t>(table.size()) == length) return table;
        }
        if (tables_.size() == kFadeTableCacheSize) {
            tables_.back() = MakeFadeTable(length);
        } else {
            tables_.push_back(MakeFadeTable(length));
        }
        return tables_.back();
    }

private:
    std::vector<std::vector<double>> tables_;
};

// The indices of a track's notes in start order, and whether that order is
// known (the scan may then end at the first note past the range).
struct NoteOrder {
    std::vector<uint32_t> indices;
    bool sorted = true;
};

NoteOrder NotesInStartOrder(int32_t track, int32_t noteCount) {
    NoteOrder order{audio::notesHooks().SortNoteIndicesByTime(track), true};
    if (order.indices.size() != static_cast<size_t>(noteCount)) {
        order.indices.resize(static_cast<size_t>(noteCount));
        std::iota(order.indices.begin(), order.indices.end(), 0u);
        order.sorted = false;
    }
    return order;
}

// Which notes of a track of noteCount notes the list holds; empty without
// a list.
std::vector<bool> ListMembership(const NoteList* list, int32_t noteCount) {
    std::vector<bool> members;
    if (list == nullptr) return members;
    members.assign(static_cast<size_t>(noteCount), false);
    for (int32_t i = 0; i < list->count; ++i) {
        const uint32_t note = list->items[static_cast<size_t>(i)];
        if (note < static_cast<uint32_t>(noteCount)) members[note] = true;
    }
    return members;
}

enum class NotePlace { Inside, Outside, PastEnd };

// Where a note lies for a render of [start, end): past the end when it
// starts at or after it; outside without an analysis, when the list leaves
// it out or when it has ended (its echo included) by the start.
NotePlace PlaceOfNote(const RenderContext& context, const NoteRecord& note, uint32_t index, int32_t track,
                      int32_t start, int32_t end, const std::vector<bool>& members) {
    if (SecondsToSamples(note.start, context.SampleRate()) >= end) return NotePlace::PastEnd;
    if (NoteAnalysis(note) == nullptr) return NotePlace::Outside;
    if (!members.empty() && !members[index]) return NotePlace::Outside;
    const double sounding = note.end + WVNoteEchoTail(context, note, track);
    return SecondsToSamples(sounding, context.SampleRate()) > start ? NotePlace::Inside : NotePlace::Outside;
}

// The working copy of a note for rendering; the second copy of a note with
// a harmony or interval setting is made with its interval applied. Null
// when no copy could be made.
std::unique_ptr<HarmonicRecord> RenderingCopy(HarmonicRecord& source, int32_t track, uint32_t index,
                                              float secondsPerFrame, bool intervalOn) {
    const TrackRecord* record = TrackAt(track);
    const float referenceSecondsPerFrame = record != nullptr ? static_cast<float>(record->secondsPerFrame) : 0.0f;
    std::unique_ptr<HarmonicRecord> copy;
    uint8_t changed = 0;
    if (!WVPrepareNoteCopy(&source, copy, kCopyForRendering, secondsPerFrame, referenceSecondsPerFrame, false,
                           intervalOn, static_cast<int32_t>(index), &changed, 0)) {
        return nullptr;
    }
    return copy;
}

// The copies a note is rendered from: itself, and with any harmony bit its
// interval voice as well.
int32_t CopyVariants(const HarmonicRecord& source) { return (source.flags & kHarmonyBits) != 0 ? 2 : 1; }

// The progress message of a full render, shown only for long ranges.
class RenderProgress {
public:
    RenderProgress(int32_t track, double seconds, bool singleTrack) {
        Text16 caption[kText16Medium];
        ExportCaption(track, caption, kText16Medium);
        audio::interactionHooks().ShowStatusText(caption);
        shown_ = seconds > kLongRenderSeconds || (seconds > kLongMultiTrackRenderSeconds && !singleTrack);
        if (!shown_) return;
        document::interactionHooks().ProgressBegin(caption);
        document::interactionHooks().ProgressUpdate(0);
    }

    void Update(int32_t percent) {
        if (shown_) document::interactionHooks().ProgressUpdate(std::clamp(percent, 0, 100));
    }

    void End() {
        if (shown_) document::interactionHooks().ProgressEnd();
        shown_ = false;
    }

private:
    bool shown_ = false;
};

// The part of a full render done: pass (or track) q of d, the note at
// noteStart within [start, end).
int32_t FullRenderPercent(int32_t q, int32_t d, int32_t noteStart, int32_t start, int32_t end) {
    const int64_t within = 100 * std::max<int64_t>(0, static_cast<int64_t>(noteStart) - start) /
                           (static_cast<int64_t>(end) - start);
    return static_cast<int32_t>((q * 100 + within) / std::max(d, 1));
}

// One piece [start, end) of a full render of [rangeStart, rangeEnd).
struct FullRenderPiece {
    int32_t start = 0;
    int32_t end = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;

    int32_t Frames() const { return end - start; }
};

// The part of a full render done at a note of a piece: the pieces before
// it, and the part of this piece that FullRenderPercent gives.
int32_t PiecePercent(int32_t q, int32_t d, int32_t noteStart, const FullRenderPiece& piece) {
    const int64_t within = FullRenderPercent(q, d, noteStart, piece.start, piece.end);
    const int64_t done = 100 * (static_cast<int64_t>(piece.start) - piece.rangeStart);
    return static_cast<int32_t>((done + within * piece.Frames()) /
                                (static_cast<int64_t>(piece.rangeEnd) - piece.rangeStart));
}

// The tracks a render covers.
std::vector<int32_t> TracksToRender(int32_t chosen, bool singleTrack, bool fast) {
    if (singleTrack) return {chosen};
    const TrackStore& store = trackStore();
    std::vector<int32_t> all;
    std::vector<int32_t> marked;
    for (int32_t track = 0; track < store.count; ++track) {
        all.push_back(track);
        if (store.marks[track] != 0) marked.push_back(track);
    }
    return fast && !marked.empty() ? marked : all;
}

// Where the full path is within a render: which track of how many, and
// whether the progress follows the layer passes (one track) or the tracks.
struct FullRenderPlace {
    int32_t trackPosition = 0;
    int32_t trackCount = 1;
    bool singleTrack = true;
};

// The layer passes the full path needs for a track: the most layers of any
// harmonic of a note in range that has a harmonic reaching the floor.
int32_t LayerPasses(const RenderContext& context, int32_t track, const NoteOrder& order, int32_t start,
                    int32_t end, const std::vector<bool>& members) {
    NoteArray& notes = TrackAt(track)->noteArrays[0];
    int32_t passes = 1;
    for (const uint32_t index : order.indices) {
        const NoteRecord& note = notes.notes[index];
        const NotePlace place = PlaceOfNote(context, note, index, track, start, end, members);
        if (place == NotePlace::PastEnd && order.sorted) break;
        if (place != NotePlace::Inside) continue;
        const HarmonicRecord& record = *NoteAnalysis(note);
        bool audible = false;
        int32_t layers = 0;
        for (int32_t k = 0; k < record.harmonicCount; ++k) {
            audible = audible || PeakLevel(record, k, -1) >= LevelFloor(record);
            layers = std::max<int32_t>(layers, record.layerCounts[k]);
        }
        if (audible) passes = std::max(passes, layers);
    }
    return passes;
}

// How far a note's sound reaches past its start and its end (its echo
// included), in samples: the cross-fades of its first and last frames
// (half a fade), and one for the rounding of frame positions.
int32_t FadeReach(const RenderContext& context, const NoteRecord& note, int32_t track) {
    return FadeLength(context, NoteSecondsPerFrame(note, track)) / 2 + 1;
}

// What the full path needs of one track, found once for the whole range,
// so that every piece renders the notes and layer passes of a whole render.
struct FullTrackPlan {
    int32_t track = 0;
    NoteOrder order;
    std::vector<bool> members;
    int32_t passes = 1;
    int32_t longestReach = 0;  // the largest FadeReach of a note in range
    FadeTableCache fades;

    FullTrackPlan(const RenderContext& context, int32_t chosen, const NoteList* noteList, int32_t start,
                  int32_t end)
        : track(chosen) {
        const NoteArray& notes = TrackAt(track)->noteArrays[0];
        order = NotesInStartOrder(track, notes.count);
        members = ListMembership(noteList, notes.count);
        passes = LayerPasses(context, track, order, start, end, members);
        for (const uint32_t index : order.indices) {
            const NoteRecord& note = notes.notes[index];
            const NotePlace place = PlaceOfNote(context, note, index, track, start, end, members);
            if (place == NotePlace::PastEnd && order.sorted) break;
            if (place == NotePlace::Inside) longestReach = std::max(longestReach, FadeReach(context, note, track));
        }
    }
};

// Where a note lies for one piece of a full render: the whole range decides
// whether it is rendered at all; a note of the range whose sound reaches the
// piece is inside it (its fades may reach a piece it neither starts nor
// sounds in); past the end once no later note can reach the piece.
NotePlace PlaceInPiece(const RenderContext& context, const NoteRecord& note, uint32_t index,
                       const FullTrackPlan& plan, const FullRenderPiece& piece) {
    const NotePlace inRange =
        PlaceOfNote(context, note, index, plan.track, piece.rangeStart, piece.rangeEnd, plan.members);
    const int32_t start = SecondsToSamples(note.start, context.SampleRate());
    if (inRange == NotePlace::PastEnd || start - plan.longestReach >= piece.end) return NotePlace::PastEnd;
    if (inRange == NotePlace::Outside) return NotePlace::Outside;
    const int32_t reach = FadeReach(context, note, plan.track);
    const double sounding = note.end + WVNoteEchoTail(context, note, plan.track);
    const int32_t end = SecondsToSamples(sounding, context.SampleRate());
    return start - reach < piece.end && end + reach > piece.start ? NotePlace::Inside : NotePlace::Outside;
}

// The full path over one track for one piece: every layer of every note in
// range, one layer index per pass. False when the user aborted.
bool RenderTrackFully(const RenderContext& context, float* buffer, const FullRenderPiece& piece,
                      FullTrackPlan& plan, const FullRenderPlace& place, RenderProgress& progress) {
    const int32_t track = plan.track;
    NoteArray& notes = TrackAt(track)->noteArrays[0];
    const int32_t passes = plan.passes;
    // Rows already rendered, kept here and never in the notes themselves.
    std::vector<uint8_t> rendered(static_cast<size_t>(notes.count), 0);
    for (int32_t pass = 0; pass < passes; ++pass) {
        int32_t position = 0;
        for (const uint32_t index : plan.order.indices) {
            NoteRecord& note = notes.notes[index];
            const NotePlace where = PlaceInPiece(context, note, index, plan, piece);
            if (where == NotePlace::PastEnd && plan.order.sorted) break;
            if (where != NotePlace::Inside) continue;
            const int32_t noteStart = SecondsToSamples(note.start, context.SampleRate());
            if (position++ % 2 == 0) {
                if (context.abortRequested()) return false;
                const int32_t d = place.singleTrack ? std::min(passes, kProgressPassCap) : place.trackCount;
                const int32_t q = place.singleTrack ? std::min(pass, d - 1) : place.trackPosition;
                progress.Update(PiecePercent(q, d, noteStart, piece));
            }
            HarmonicRecord& source = *NoteAnalysis(note);
            if (rendered[index] != 0 || InstrumentGain(&source, track) == 0.0f) continue;
            const float secondsPerFrame = NoteSecondsPerFrame(note, track);
            const std::vector<double>& fade = plan.fades.For(FadeLength(context, secondsPerFrame));
            for (int32_t variant = 0; variant < CopyVariants(source); ++variant) {
                std::unique_ptr<HarmonicRecord> copy =
                    RenderingCopy(source, track, index, secondsPerFrame, variant == 1);
                if (!copy) continue;
                RenderNoteLayers(context, buffer, *copy, track, piece.start, piece.end, false, secondsPerFrame, false,
                                 noteStart, pass, fade.data(), static_cast<int32_t>(fade.size()));
            }
            if (pass == passes - 1) rendered[index] = 1;
        }
    }
    return true;
}

// The full path over [start, end) in pieces of at most pieceFrames frames:
// each piece is rendered into the zeroed buffer that bufferFor gives it (null
// ends the render) and then handed to done (false ends the render). Every
// piece holds the samples of one whole render, since a frame is rendered
// whenever its fades touch the piece and the phases do not depend on the
// range. False for a user abort and for a render that was ended.
template <typename BufferFor, typename Done>
bool RenderFullPath(const RenderContext& context, int32_t chosen, bool singleTrack, const NoteList* noteList,
                    int32_t start, int32_t end, int32_t pieceFrames, BufferFor bufferFor, Done done) {
    const std::vector<int32_t> tracks = TracksToRender(chosen, singleTrack, false);
    const double seconds = static_cast<double>(end - start) / context.SampleRate();
    RenderProgress progress(chosen, seconds, singleTrack);
    std::vector<std::unique_ptr<FullTrackPlan>> plans;
    for (const int32_t each : tracks) {
        plans.push_back(std::make_unique<FullTrackPlan>(context, each, noteList, start, end));
    }
    for (int64_t pieceStart = start; pieceStart < end; pieceStart += pieceFrames) {
        const FullRenderPiece piece{static_cast<int32_t>(pieceStart),
                                    static_cast<int32_t>(std::min<int64_t>(end, pieceStart + pieceFrames)), start, end};
        float* buffer = bufferFor(piece);
        bool rendered = buffer != nullptr;
        FullRenderPlace place{0, static_cast<int32_t>(tracks.size()), singleTrack};
        for (size_t t = 0; rendered && t < plans.size(); ++t, ++place.trackPosition) {
            rendered = RenderTrackFully(context, buffer, piece, *plans[t], place, progress);
        }
        if (!rendered || !done(buffer, piece)) {
            progress.End();
            return false;
        }
    }
    progress.End();
    audio::interactionHooks().ShowStatusText(u"");
    return true;
}

RenderLayerKey KeyOf(const RenderItem& item) {
    return {uint64_t{item.noteId} << 32 | item.noteIndex,
            uint64_t(static_cast<uint32_t>(item.track)) << 24 | uint64_t{item.variant} << 16 |
                uint64_t{item.harmonic} << 8 | item.layer};
}

bool Holds(const std::vector<RenderLayerKey>& sorted, const RenderLayerKey& key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

// The keys of items [from, to), sorted.
std::vector<RenderLayerKey> SortedKeys(const RenderItemSet& set, int32_t from, int32_t to) {
    std::vector<RenderLayerKey> keys;
    keys.reserve(static_cast<size_t>(to - from));
    for (int32_t i = from; i < to; ++i) keys.push_back(KeyOf(set.items[static_cast<size_t>(i)]));
    std::sort(keys.begin(), keys.end());
    return keys;
}

void RenderItemLayer(const RenderContext& context, float* buffer, int32_t start, int32_t end, const RenderItem& item,
                     FadeTableCache& fades) {
    const std::vector<double>& fade = fades.For(FadeLength(context, item.secondsPerFrame));
    RenderNoteLayer(context, buffer, *item.copy, item.harmonic, item.track, start, end, item.secondsPerFrame,
                    item.noteStart, item.layer, true, fade.data(), static_cast<int32_t>(fade.size()));
}

// Adds (fade out) or takes away (fade in) the item's layer over the n
// samples from the join, weighted from 1 down to 0: a layer that played up
// to the join fades out, and one rendered whole fades in.
void FadeLayerAtJoin(const RenderContext& context, float* buffer, int32_t start, int32_t end, int32_t join,
                     int32_t n, const RenderItem& item, bool fadeIn, FadeTableCache& fades,
                     std::vector<float>& scratch) {
    const int32_t channels = context.Channels();
    scratch.assign(static_cast<size_t>(n) * static_cast<size_t>(channels), 0.0f);
    RenderItemLayer(context, scratch.data(), join, join + n, item, fades);
    const int32_t length = end - start;
    const int32_t offset = join - start;
    for (int32_t c = 0; c < channels; ++c) {
        float* out = buffer + static_cast<int64_t>(c) * length + offset;
        const float* layer = scratch.data() + static_cast<int64_t>(c) * n;
        for (int32_t k = 0; k < n; ++k) {
            const float value = layer[k] * (static_cast<float>(n - k) - 0.5f) / static_cast<float>(n);
            out[k] += fadeIn ? -value : value;
        }
    }
}

// At a join with the previous buffer: layers the budget cut now that
// sounded before fade out over the first block played, layers rendered
// now that were cut before fade in over it. Then the join records this
// buffer.
void JoinPlaybackBuffers(const RenderContext& context, float* buffer, int32_t start, int32_t end,
                         int32_t playedStart, int32_t playedEnd, const RenderItemSet& set, int32_t rendered,
                         FadeTableCache& fades, PlaybackRenderJoin& join) {
    const int32_t n = std::min({kPlaybackJoinFadeFrames, playedEnd - playedStart, end - playedStart});
    if (join.joinSample == playedStart && playedStart >= start && n > 0) {
        for (int32_t i = 0; i < set.count; ++i) {
            const RenderItem& item = set.items[static_cast<size_t>(i)];
            const bool renderedNow = i < rendered;
            if (Holds(renderedNow ? join.cut : join.rendered, KeyOf(item))) {
                FadeLayerAtJoin(context, buffer, start, end, playedStart, n, item, renderedNow, fades, join.scratch);
            }
        }
    }
    join.rendered = SortedKeys(set, 0, rendered);
    join.cut = SortedKeys(set, rendered, set.count);
    join.joinSample = playedEnd;
}

// The fast path over the tracks: the loudest layers first, until the time
// budget of the played frames [playedStart, playedEnd) is spent.
void RenderFast(const RenderContext& context, float* buffer, int32_t start, int32_t end, const NoteList* noteList,
                const std::vector<int32_t>& tracks, int32_t startMilliseconds, int32_t playedStart,
                int32_t playedEnd, PlaybackRenderJoin* join) {
    RenderItemSet set;
    for (const int32_t track : tracks) {
        const NoteOrder order = NotesInStartOrder(track, TrackAt(track)->noteArrays[0].count);
        CollectRenderItems(context, track, order.indices, order.sorted, start, end, noteList, set);
    }
    SortRenderItems(set.items.data(), set.count);
    const double budget = kFastPathBudget * 1000.0 * (playedEnd - playedStart) / context.SampleRate();
    FadeTableCache fades;
    int32_t rendered = 0;
    while (rendered < set.count) {
        RenderItemLayer(context, buffer, start, end, set.items[static_cast<size_t>(rendered++)], fades);
        if (ElapsedMilliseconds(context, startMilliseconds) > budget) break;
    }
    if (join != nullptr) {
        JoinPlaybackBuffers(context, buffer, start, end, playedStart, playedEnd, set, rendered, fades, *join);
    }
    FreeRenderItems(set);
}

std::vector<RenderItem>& ThreadItemTable() {
    thread_local std::vector<RenderItem> table(static_cast<size_t>(kMaxRenderItems));
    return table;
}

}  // namespace

int32_t (*RenderBudgetClock)() = ClockMilliseconds;

RenderContext MakeRenderContext(const PcmWaveFormat& format) {
    RenderContext context;
    context.format = format;
    context.milliseconds = RenderBudgetClock;
    context.abortRequested = IsUserAbortRequested;
    return context;
}

RenderContext PlaybackRenderContext() { return MakeRenderContext(PlaybackFormat); }

RenderItemSet::RenderItemSet() : items(ThreadItemTable()) {}

RenderItemSet::~RenderItemSet() = default;

std::vector<double> MakeFadeTable(int32_t length) {
    std::vector<double> table(static_cast<size_t>(std::max(length, 0)));
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<double>(i + 1) / static_cast<double>(length);
    return table;
}

int32_t FadeLength(const RenderContext& context, float secondsPerFrame) {
    return (SecondsToSamples(secondsPerFrame, context.SampleRate()) + 1) / 2;
}

int32_t EchoCode(const HarmonicRecord& record) { return NoteReverbLevel(record.flags); }

void RenderPartialSegment(const RenderContext& context, float* buffer, int32_t bufferLength, int32_t startSample,
                          int32_t frameLength, double phase0, double phase1, int16_t pan, float frequency,
                          float amplitude, const double* fadeTable, int32_t fadeLength) {
    const double* sine = SineTable();
    const double rate = context.SampleRate();
    if (sine == nullptr || !(frequency > 0.0f) || amplitude == 0.0f || !(frequency < rate / 2.0)) return;
    const int32_t h = fadeLength / 2;
    const int32_t first = std::max(-startSample, -h);
    const int32_t last = std::min(bufferLength - startSample, frameLength + h);
    if (first >= last) return;

    double w = kTwoPi * frequency / rate;
    if (w >= kTwoPi) w -= kTwoPi;
    // The phases start at the segment's first sample and advance sample by
    // sample, also over samples that lie before the buffer: every sample
    // then gets the same phase whatever range is rendered, so that a range
    // rendered in pieces gives the very samples of one render.
    double phases[2] = {RaisedAboveZero(phase0 - h * w), RaisedAboveZero(phase1 - h * w)};
    for (int32_t i = -h; i < first; ++i) {
        phases[0] += w;
        phases[1] += w;
    }
    const int32_t channels = context.Channels();
    float gains[2] = {1.0f, 1.0f};
    if (channels >= 2 && pan != 0) PanToGains(gains, pan, channels);

    const int32_t fadeInEnd = fadeLength - h;
    const int32_t fadeOutStart = frameLength + h - fadeLength;
    for (int32_t i = first; i < last; ++i) {
        double envelope = amplitude;
        if (i < fadeInEnd) {
            envelope *= fadeTable[i + h];
        } else if (i >= fadeOutStart) {
            envelope *= fadeTable[h - 1 + frameLength - i];
        }
        const int64_t sample = static_cast<int64_t>(startSample) + i;
        if (channels == 1) {
            buffer[sample] += static_cast<float>(SineAt(sine, phases[0]) * envelope);
        } else {
            const float values[2] = {static_cast<float>(SineAt(sine, phases[0]) * envelope * gains[0]),
                                     static_cast<float>(SineAt(sine, phases[1]) * envelope * gains[1])};
            for (int32_t c = 0; c < channels; ++c) {
                buffer[static_cast<int64_t>(c) * bufferLength + sample] += values[std::min(c, 1)];
            }
        }
        phases[0] += w;
        phases[1] += w;
    }
}

void RenderNoteLayer(const RenderContext& context, float* buffer, HarmonicRecord& record, int32_t harmonic,
                     int32_t track, int32_t renderStart, int32_t renderEnd, float secondsPerFrame, int32_t noteOffset,
                     int32_t layer, bool fast, const double* fadeTable, int32_t fadeLength) {
    if (harmonic < 0 || harmonic >= kMaxHarmonics) return;
    const auto k = static_cast<uint32_t>(harmonic);
    const HarmonicLayers* data = record.harmonics[harmonic];
    if (IsPercussionRecord(record) && (data == nullptr || data->amplitudes == nullptr)) return;
    const float gain = InstrumentGain(&record, track);
    if (gain == 0.0f) return;
    const float floor = fast ? 0.0f : LevelFloor(record);
    int32_t endFrame = record.endFrame;
    while (endFrame > record.firstFrame && WVGetHarmonicLevel(&record, k, endFrame - 1, layer) * gain <= floor) {
        --endFrame;
    }
    if (endFrame == record.firstFrame) return;
    if ((record.flags & kHarmonicPhasesStale) != 0) RebuildHarmonicPhases(&record, track, false, secondsPerFrame);

    const uint32_t rate = context.SampleRate();
    const int32_t code = EchoCode(record);
    const int32_t delay = code * kEchoFramesPerCode * SecondsToSamples(secondsPerFrame, rate);
    const int32_t passes = code != 0 ? kEchoPasses : 1;
    const int32_t length = renderEnd - renderStart;
    const int32_t h = fadeLength / 2;
    for (int32_t pass = 0; pass < passes; ++pass) {
        const double offset = kEchoStepDecibels * pass;
        const double factor = offset != 0.0 ? std::pow(10.0, offset / 20.0) : 1.0;
        const int32_t shift = pass * delay + noteOffset - renderStart;
        for (int32_t frame = record.firstFrame; frame < endFrame; ++frame) {
            const int32_t segmentStart = RoundedSampleSpan(frame, record.firstFrame, secondsPerFrame, rate) + shift;
            const int32_t segmentEnd = RoundedSampleSpan(frame + 1, record.firstFrame, secondsPerFrame, rate) + shift;
            // A segment reaches h samples past its frame on both sides: frames
            // whose fades touch the range are rendered, so that a range
            // rendered in pieces sounds as one.
            if (segmentEnd + h <= 0) continue;
            if (segmentStart - h >= length) break;
            const float frequency = WVGetHarmonicFrequency(&record, k, frame, layer);
            if (frequency == 0.0f) continue;
            const double amplitude = WVGetHarmonicLevel(&record, k, frame, layer) * factor;
            double phase0 = 0.0;
            double phase1 = 0.0;
            UnpackPhasePair(GetHarmonicPhasePair(&record, harmonic, frame, layer), phase0, phase1);
            RenderPartialSegment(context, buffer, length, segmentStart, segmentEnd - segmentStart, phase0, phase1,
                                 GetNotePanAtFrame(&record, frame), frequency,
                                 static_cast<float>(amplitude * gain), fadeTable, fadeLength);
        }
    }
}

bool RenderNoteLayers(const RenderContext& context, float* buffer, HarmonicRecord& record, int32_t track,
                      int32_t renderStart, int32_t renderEnd, bool skip, float secondsPerFrame, bool fast,
                      int32_t noteOffset, int32_t layer, const double* fadeTable, int32_t fadeLength) {
    if (skip) return true;
    for (int32_t k = 0; k < record.harmonicCount; ++k) {
        if (record.layerCounts[k] > layer) {
            RenderNoteLayer(context, buffer, record, k, track, renderStart, renderEnd, secondsPerFrame, noteOffset,
                            layer, fast, fadeTable, fadeLength);
        }
    }
    return true;
}

double WVNoteEchoTail(const RenderContext& context, const NoteRecord& note, int32_t track) {
    const HarmonicRecord* record = NoteAnalysis(note);
    const uint32_t rate = context.SampleRate();
    if (record == nullptr || rate == 0) return 0.0;
    const int32_t code = EchoCode(*record);
    if (code == 0) return 0.0;
    const int32_t delay = code * kEchoFramesPerCode * SecondsToSamples(NoteSecondsPerFrame(note, track), rate);
    return static_cast<double>(delay) * (kEchoPasses - 1) / rate;
}

float InstrumentGain(const HarmonicRecord* record, int32_t track) {
    if (record == nullptr) return 0.0f;
    uint16_t instrument = record->candidates[0].instrument;
    if (instrument == kNoInstrument) instrument = 0;
    const TrackInstrumentEntry* entry = document::notesHooks().FindTrackInstrument(instrument, track);
    return entry != nullptr ? audio::notesHooks().LevelToGain(entry->mark) : 0.0f;
}

bool RenderNotesToBuffer(const RenderContext& context, float* buffer, int32_t startSample, int32_t endSample,
                         const NoteList* noteList, bool fast, bool singleTrack, int32_t track) {
    // A note list names notes of its own track only.
    if (noteList != nullptr || track >= 0) singleTrack = true;
    const int32_t chosen = ResolveTrack(noteList != nullptr ? NoteListTrack(*noteList) : track);
    if (chosen < 0) return false;
    if (endSample <= startSample || context.SampleRate() == 0) return true;

    if (fast) {
        const int32_t startMilliseconds = context.milliseconds();
        RenderFast(context, buffer, startSample, endSample, noteList, TracksToRender(chosen, singleTrack, true),
                   startMilliseconds, startSample, endSample, nullptr);
        return true;
    }
    return RenderFullPath(
        context, chosen, singleTrack, noteList, startSample, endSample, endSample - startSample,
        [buffer](const FullRenderPiece&) { return buffer; }, [](const float*, const FullRenderPiece&) { return true; });
}

bool RenderPlaybackBuffer(const RenderContext& context, float* buffer, int32_t startSample, int32_t endSample,
                          int32_t playedStart, int32_t playedEnd, const NoteList* noteList, int32_t track,
                          PlaybackRenderJoin& join) {
    const int32_t startMilliseconds = context.milliseconds();
    const bool singleTrack = noteList != nullptr || track >= 0;
    const int32_t chosen = ResolveTrack(noteList != nullptr ? NoteListTrack(*noteList) : track);
    if (chosen < 0) return false;
    if (endSample <= startSample || context.SampleRate() == 0) {
        join.Reset();
        return true;
    }
    RenderFast(context, buffer, startSample, endSample, noteList, TracksToRender(chosen, singleTrack, true),
               startMilliseconds, playedStart, playedEnd, &join);
    return true;
}

bool RenderNotesInPieces(const RenderContext& context, int32_t startSample, int32_t endSample,
                         const NoteList* noteList, bool singleTrack, int32_t track, int32_t pieceFrames,
                         const RenderPieceSink& sink) {
    if (noteList != nullptr || track >= 0) singleTrack = true;
    const int32_t chosen = ResolveTrack(noteList != nullptr ? NoteListTrack(*noteList) : track);
    if (chosen < 0) return false;
    if (endSample <= startSample || context.SampleRate() == 0) return true;
    pieceFrames = std::clamp(pieceFrames, 1, endSample - startSample);
    std::vector<float> piece;
    try {
        piece.resize(static_cast<size_t>(pieceFrames) * static_cast<size_t>(context.Channels()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto zeroed = [&piece, &context](const FullRenderPiece& each) {
        std::fill_n(piece.begin(), static_cast<size_t>(each.Frames()) * static_cast<size_t>(context.Channels()), 0.0f);
        return piece.data();
    };
    return RenderFullPath(context, chosen, singleTrack, noteList, startSample, endSample, pieceFrames, zeroed,
                          [&sink](const float* buffer, const FullRenderPiece& each) {
                              return sink(buffer, each.start, each.Frames());
                          });
}

void CollectRenderItems(const RenderContext& context, int32_t track, const std::vector<uint32_t>& order,
                        bool sorted, int32_t start, int32_t end, const NoteList* noteList, RenderItemSet& set) {
    TrackRecord* record = TrackAt(track);
    if (record == nullptr) return;
    NoteArray& notes = record->noteArrays[0];
    const std::vector<bool> members = ListMembership(noteList, notes.count);
    for (const uint32_t index : order) {
        if (set.count >= kMaxRenderItems) return;
        NoteRecord& note = notes.notes[index];
        const NotePlace place = PlaceOfNote(context, note, index, track, start, end, members);
        if (place == NotePlace::PastEnd && sorted) return;
        if (place != NotePlace::Inside || !IsNoteInstrumentEnabled(note, track)) continue;
        HarmonicRecord& source = *NoteAnalysis(note);
        if (InstrumentGain(&source, track) == 0.0f) continue;
        const float secondsPerFrame = NoteSecondsPerFrame(note, track);
        const int32_t noteStart = SecondsToSamples(note.start, context.SampleRate());
        for (int32_t variant = 0; variant < CopyVariants(source); ++variant) {
            std::unique_ptr<HarmonicRecord> copy = RenderingCopy(source, track, index, secondsPerFrame, variant == 1);
            if (!copy) continue;
            if ((copy->flags & kHarmonicPhasesStale) != 0) {
                RebuildHarmonicPhases(copy.get(), track, false, secondsPerFrame);
            }
            const float floor = LevelFloor(*copy);
            for (int32_t k = 0; k < copy->harmonicCount; ++k) {
                for (int32_t layer = 0; layer < copy->layerCounts[k] && set.count < kMaxRenderItems; ++layer) {
                    const float peak = PeakLevel(*copy, k, layer);
                    if (peak < floor) continue;
                    set.items[static_cast<size_t>(set.count++)] = {
                        copy.get(),           track,    static_cast<uint8_t>(k), static_cast<uint8_t>(layer),
                        secondsPerFrame,      noteStart, peak,                   index,
                        source.noteId,        static_cast<uint8_t>(variant)};
                }
            }
            set.copies.push_back(std::move(copy));
        }
    }
}

void SortRenderItems(RenderItem* items, int32_t count) {
    std::stable_sort(items, items + count,
                     [](const RenderItem& a, const RenderItem& b) { return a.peakLevel > b.peakLevel; });
}

void FreeRenderItems(RenderItemSet& set) {
    for (int32_t i = 0; i < set.count; ++i) set.items[static_cast<size_t>(i)].copy = nullptr;
    set.count = 0;
    set.copies.clear();
}

double WeightedSplitSpread(int32_t first, int32_t split, int32_t end, const float* weights) {
    const auto spread = [weights](int32_t from, int32_t to) {
        double sum = 0.0;
        double moment = 0.0;
        for (int32_t i = from; i < to; ++i) {
            sum += weights[i];
            moment += static_cast<double>(i) * weights[i];
        }
        const double mean = sum != 0.0 ? moment / sum : kEmptyRangeMean;
        double total = 0.0;
        for (int32_t i = from; i < to; ++i) total += (i - mean) * (i - mean) * weights[i];
        return total;
    };
    return spread(first, split) + spread(split, end);
}
