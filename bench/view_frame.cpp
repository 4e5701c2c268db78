// Draws a Rip of 10,000 notes offscreen at 1280 x 800 as the main view
// composes its frames, and reports the frames per second against the goal
// of 60: the first frame (which makes the note images) apart, step by step
// with the page faults of each step (memory touched for the first time),
// then the median and the rate that 90 % of the frames reach, the time of
// each step of a frame (the preparing and the drawing call of the note pass, the
// batch's upload and draw, the rest), the picture quads left out of the
// parts drawn again (drawn over opaque) and the quad batch's vertex count.
// Three scenes: the whole Rip in view at the smallest zoom, every note at
// once, idle; the same while the whole track plays (glow, sparks, lit
// keys); the default zoom scrolling across the Rip. Run it from a Release
// build; it draws on Mesa's software GL (llvmpipe) and needs no display:
//
//   bench/view_frame [frames per scene [notes [fresh|kept|whole [frame files [scenes]]]]]
//
// A still frame copies the kept frame's base instead of drawing the notes
// again, and a frame that changes in a small part draws only that part
// over it; "fresh" composes every frame afresh, as before the frame was
// kept, for a comparison within one run. The offscreen buffer keeps its
// pixels, so the kept base is copied only where the frame before drew over
// it; "whole" copies it whole every time, as into a window that may lose
// them. Given a path to begin file names
// with, the view's clock steps a 60th of a second a frame instead of
// running, so that two builds draw the same frames, and the last frame of
// each scene is written to that path followed by the scene's number and
// ".rgba" (the frame buffer's bytes, bottom row first): builds that must
// draw the same pixels are compared with cmp. An empty path writes none.
// The scenes to run, by number (say "3" for the scroll alone, to profile
// it), default all.
//
// The side panes and the menu bar are the scene's fakes (a quad each):
// what is measured is the view's own drawing.

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/view/fake_view_clock.h"
#include "../tests/view/frame_scene.h"
#include "audio/playback_commands.h"
#include "document/interaction_hooks.h"
#include "document/notes_hooks.h"
#include "notes/track_instruments.h"
#include "os/offscreen_gl_context.h"
#include "view/backing_scale.h"
#include "view/gl_setup.h"
#include "view/kept_frame.h"
#include "view/note_drawing_pass.h"
#include "view/note_pictures.h"
#include "view/particles.h"
#include "view/view_clock.h"
#include "view/view_resources.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 800;
constexpr int32_t kDefaultNoteCount = 10000;
// Short enough that the whole Rip fits the view at the smallest zoom.
constexpr float kRipSeconds = 20.0f;
constexpr int32_t kFramesPerSecond = 100;  // analysis frames of 0.01 s
constexpr double kGoalFps = 60.0;
// Frames drawn before the measured ones: the first frames make the note
// images.
constexpr int32_t kWarmUpFrames = 3;

// The steps of a frame, each ended by the call of the scene's fakes that
// follows it (the last by the frame's end, then the GL's finish). Each call
// of the note pass asks for the drag mode once as it begins.
struct Step {
    const char* name;
    const char* endingCall;
};
constexpr std::array<Step, 9> kSteps = {{
    {"set-up, scroll and zoom", "ClampPointerHit"},
    {"bar lines", "DragMode"},
    {"preparing call and level peaks", "DragMode"},
    {"drawing call: notes into the batch", "DrawHarmonicEditOverlay"},
    {"overlays and panels into the batch", "DrawMenuBar 0"},
    {"batch upload and draw, sparks", "DrawRipListDropArea 1"},
    {"images, keyboard and texts", "DrawInstrumentPane"},
    {"end of the frame", nullptr},
    {"GL finishing the frame", nullptr},
}};

// Wall-clock times, and the processor time of the drawing thread per step
// and of the whole process (the GL's rendering threads too) per frame: on a
// shared machine the processor times vary far less than the wall clock.
struct FrameTimes {
    std::array<double, kSteps.size()> stepMs{};
    std::array<double, kSteps.size()> stepCpuMs{};
    std::array<long, kSteps.size()> stepFaults{};  // minor page faults of the process (fresh memory first touched)
    double totalMs = 0;
    double processCpuMs = 0;
    int32_t vertices = 0;
    uint64_t imagesMade = 0;    // note images (or their pixel columns) made in the frame
    uint64_t picturesMade = 0;  // note pictures made in the frame
    bool restored = false;      // the base copied from the kept frame
    bool patched = false;       // the kept base copied and drawn again where it changed
    bool moved = false;         // of those, the kept base copied moved sideways (a scroll)
    uint64_t picturesLeftOut = 0;  // picture quads not drawn again: later ones drew over them opaque
    bool sweepSplit = false;       // a sweep of the notes split over threads
};

double CpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Filled by the fakes' observer while a frame is composed.
struct FrameClock {
    Clock::time_point stepStart;
    double stepCpuStart = 0;
    long stepFaultsStart = 0;
    size_t step = 0;
    FrameTimes times;
} current;

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void EndStep()
{
    const double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const long faults = MinorFaults();
    current.times.stepFaults[current.step] += faults - current.stepFaultsStart;
    current.stepFaultsStart = faults;
    current.times.stepCpuMs[current.step] += cpu - current.stepCpuStart;
    current.times.stepMs[current.step++] += MsSince(current.stepStart);
    current.stepStart = Clock::now();
    current.stepCpuStart = cpu;
}

void ObserveCall(const std::string& call, int32_t count)
{
    if (call == "DrawMenuBar 0") current.times.vertices = count;
    const char* ending = current.step < kSteps.size() ? kSteps[current.step].endingCall : nullptr;
    if (ending != nullptr && call == ending) EndStep();
}

// The notes' instruments, catalogue slots 0 to 7, each with its colour, at
// full level and with the sparks of playback.
constexpr std::array<RGBColor, 8> kInstrumentColours = {
    MakeRGBColor(90, 200, 255), MakeRGBColor(255, 140, 60),  MakeRGBColor(120, 230, 110), MakeRGBColor(240, 90, 170),
    MakeRGBColor(250, 220, 80), MakeRGBColor(170, 120, 255), MakeRGBColor(80, 220, 200),  MakeRGBColor(230, 230, 230),
};
constexpr int32_t kSparkleFlags = 0x1;

// Track 0, current, whose instrument list holds the notes' instruments.
bool AddTrack()
{
    if (WVAddTrack(0, 1, 0, 1, 1, 0) != 0) return false;
    trackStore().current = 0;
    TrackRecord& track = *TrackAt(0);
    for (size_t i = 0; i < kInstrumentColours.size(); ++i) {
        track.instruments[i] = {static_cast<uint16_t>(i), 0, 0, kInstrumentColours[i], 6, kSparkleFlags};
    }
    track.instrumentCount = static_cast<uint16_t>(kInstrumentColours.size());
    document::notesHooks().FindTrackInstrument = FindTrackInstrument;
    return true;
}

float MidiFrequency(int32_t note) { return 440.0f * std::exp2(static_cast<float>(note - 69) / 12.0f); }

// The notes, 0.2 to 1.0 s long, over the Rip in the order of their starts,
// as a Rip keeps them: MIDI notes 36 to 96 with a light vibrato, six
// harmonics in two layers and a decaying level, of the eight instruments;
// one note in ten is percussion, its sound anywhere from 50 Hz to 8 kHz.
bool AddNotes(int32_t count)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> length(0.2f, 1.0f);
    std::uniform_int_distribution<int32_t> midi(36, 96);
    std::uniform_int_distribution<int32_t> instrument(0, static_cast<int32_t>(kInstrumentColours.size()) - 1);
    std::uniform_real_distribution<float> drumLog(std::log(50.0f), std::log(8000.0f));
    std::vector<SyntheticNote> notes(static_cast<size_t>(count));
    for (size_t i = 0; i < notes.size(); ++i) {
        SyntheticNote& note = notes[i];
        const bool percussion = i % 10 == 9;
        const float seconds = length(random);
        const float start = std::uniform_real_distribution<float>(0.0f, kRipSeconds - seconds)(random);
        const auto frames = static_cast<size_t>(seconds * kFramesPerSecond);
        const float frequency = percussion ? std::exp(drumLog(random)) : MidiFrequency(midi(random));
        std::vector<float> pitch(frames);
        std::vector<float> level(frames);
        for (size_t f = 0; f < frames; ++f) {
            pitch[f] = percussion ? frequency : frequency * (1.0f + 0.004f * std::sin(static_cast<float>(f) * 0.6f));
            level[f] = 3000.0f * std::exp(-static_cast<float>(f) / static_cast<float>(frames));
        }
        note.Times(start, start + seconds).Pitch(std::move(pitch)).Levels(std::move(level)).Harmonics(6).Layers(2);
        note.Instrument(static_cast<uint16_t>(instrument(random)));
        if (percussion) note.Percussion();
    }
    std::sort(notes.begin(), notes.end(), [](const SyntheticNote& a, const SyntheticNote& b) { return a.start < b.start; });
    return std::all_of(notes.begin(), notes.end(), [](const SyntheticNote& note) { return AddSyntheticNote(0, note) >= 0; });
}

int32_t VisibleNotes()
{
    const NoteArray& notes = TrackAt(0)->noteArrays[0];
    int32_t visible = 0;
    for (int32_t i = 0; i < notes.count; ++i) {
        if (notes.notes[i].end > VisibleTimeStart && notes.notes[i].start < VisibleTimeEnd) ++visible;
    }
    return visible;
}

bool DrawFrame(FrameTimes& times)
{
    current = {};
    fakes().calls.clear();
    const Clock::time_point start = Clock::now();
    const double processStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const uint64_t imagesBefore = NoteImagesMade();
    const uint64_t picturesBefore = NotePicturesMade();
    const uint64_t restoredBefore = FrameBasesRestored();
    const uint64_t patchedBefore = FrameBasesPatched();
    const uint64_t movedBefore = FrameBasesMoved();
    const uint64_t leftOutBefore = FrameBasePicturesLeftOut();
    const uint64_t splitBefore = SplitNoteSweeps();
    current.stepStart = start;
    current.stepCpuStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    current.stepFaultsStart = MinorFaults();
    if (!RedrawView(true)) return false;
    current.step = kSteps.size() - 2;
    EndStep();
    glFinish();
    EndStep();
    times = current.times;
    times.totalMs = MsSince(start);
    times.processCpuMs = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    times.imagesMade = NoteImagesMade() - imagesBefore;
    times.picturesMade = NotePicturesMade() - picturesBefore;
    times.restored = FrameBasesRestored() != restoredBefore;
    times.patched = FrameBasesPatched() != patchedBefore;
    times.moved = FrameBasesMoved() != movedBefore;
    times.picturesLeftOut = FrameBasePicturesLeftOut() - leftOutBefore;
    times.sweepSplit = SplitNoteSweeps() != splitBefore;
    return glGetError() == GL_NO_ERROR;
}

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

struct Scene {
    const char* name;
    float zoom;
    float scrollPerFrame;  // pixels
    bool playing;          // the whole track plays
};

// Playback as the view sees it: from this time on, one 60th of a second a
// frame, so that the glow sweeps the Rip as it would at the goal.
constexpr float kPlayFromCs = 200.0f;
constexpr float kPlayStepCs = 100.0f / 60.0f;

// The whole track plays (no list) from its start and has reached the given
// position now.
void PlayWholeTrackAt(float positionCs)
{
    TempFilePlaybackFlag = true;
    SelectionOnlyPlayback = false;
    PlaybackPosition.playingStartMark = 0;
    PlaybackPosition.start = 0;
    PlaybackPosition.startClock = ClockBefore(ViewClockCentiseconds(), static_cast<int32_t>(positionCs));
    PlaybackPosition.end = static_cast<int32_t>(kRipSeconds * 100.0f);
}

void StopPlaying()
{
    TempFilePlaybackFlag = false;
    PlaybackPosition = {};
}

// The view's clock while frames are written: it steps a 60th of a second
// a frame.
std::unique_ptr<FakeViewClock> steadyClock;
int64_t steadyMicroseconds = 0;

void StepSteadyClock()
{
    if (steadyClock == nullptr) return;
    steadyMicroseconds += 1'000'000 / 60;
    FakeViewClock::Milliseconds() = static_cast<int32_t>((steadyMicroseconds / 1000) & 0x7fffffff);
    FakeViewClock::Centiseconds() = static_cast<int32_t>((steadyMicroseconds / 10000) & 0x7fffffff);
}

bool WriteFrame(const std::string& path)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    return std::fclose(file) == 0 && written;
}

int32_t LitKeys() { return static_cast<int32_t>(std::count(std::begin(PressedKeys), std::end(PressedKeys), 1)); }

int32_t LiveSparks()
{
    if (ParticleTable == nullptr) return 0;
    return static_cast<int32_t>(std::count_if(ParticleTable, ParticleTable + kParticleTableSize,
                                              [](const Particle& p) { return p.startTime != kFreeParticle; }));
}

void PrintStep(size_t step, double wallMs, double cpuMs)
{
    std::printf("    %-38s %8.2f ms %8.2f ms\n", kSteps[step].name, wallMs, cpuMs);
}

void PrintFirstFrameStep(size_t step, const FrameTimes& times)
{
    std::printf("    %-38s %8.2f ms %8.2f ms %8ld\n", kSteps[step].name, times.stepMs[step], times.stepCpuMs[step],
                times.stepFaults[step]);
}

// The pages the note pictures' atlas has against those its pictures use,
// and its growths that copied pictures since the scene began.
void PrintAtlas(const char* when, uint64_t copiesBefore)
{
    std::printf("  picture atlas %s: %d pages, %d in use; %llu growths copied pages\n", when, NotePictureLayers(),
                NotePicturePagesInUse(), static_cast<unsigned long long>(NotePictureAtlasCopies() - copiesBefore));
}

void ReportScene(const std::vector<FrameTimes>& measured, const std::vector<int32_t>& sparks,
                 const std::vector<int32_t>& keys)
{
    std::vector<double> totals;
    for (const FrameTimes& times : measured) totals.push_back(times.totalMs);
    const double medianMs = Percentile(totals, 0.5);
    const double slowMs = Percentile(totals, 0.9);
    std::printf("  %d frames: median %.1f fps (%.2f ms), 90 %% of frames at %.1f fps or more (%.2f ms)\n",
                static_cast<int>(measured.size()), 1000.0 / medianMs, medianMs, 1000.0 / slowMs, slowMs);
    std::printf("  goal %.0f fps on llvmpipe: %s\n", kGoalFps, 1000.0 / medianMs >= kGoalFps ? "met" : "NOT met");
    std::vector<double> processCpu;
    for (const FrameTimes& times : measured) processCpu.push_back(times.processCpuMs);
    std::printf("  median processor time of a frame, all threads: %.2f ms\n", Percentile(processCpu, 0.5));
    std::printf("  median time per step:%28s wall    drawing thread\n", "");
    for (size_t s = 0; s < kSteps.size(); ++s) {
        std::vector<double> stepMs;
        std::vector<double> stepCpuMs;
        for (const FrameTimes& times : measured) {
            stepMs.push_back(times.stepMs[s]);
            stepCpuMs.push_back(times.stepCpuMs[s]);
        }
        PrintStep(s, Percentile(stepMs, 0.5), Percentile(stepCpuMs, 0.5));
    }
    std::printf("  notes in view: %d; note images: %d, %.1f MB of at most %.0f MB\n", VisibleNotes(), NoteImageCount(),
                static_cast<double>(NoteImageBytes()) / (1 << 20), static_cast<double>(NoteImageMemoryBound) / (1 << 20));
    std::vector<double> images;
    std::vector<double> pictures;
    for (const FrameTimes& times : measured) {
        images.push_back(static_cast<double>(times.imagesMade));
        pictures.push_back(static_cast<double>(times.picturesMade));
    }
    std::printf("  made per frame: note images median %.0f, most %.0f; note pictures median %.0f, most %.0f\n",
                Percentile(images, 0.5), Percentile(images, 1.0), Percentile(pictures, 0.5), Percentile(pictures, 1.0));
    if (!sparks.empty()) {
        std::vector<double> live(sparks.begin(), sparks.end());
        std::vector<double> lit(keys.begin(), keys.end());
        std::printf("  median live sparks %.0f of %d, lit keys %.0f\n", Percentile(live, 0.5), kParticleTableSize,
                    Percentile(lit, 0.5));
    }
    const auto restored = std::count_if(measured.begin(), measured.end(), [](const FrameTimes& t) { return t.restored; });
    const auto patched = std::count_if(measured.begin(), measured.end(), [](const FrameTimes& t) { return t.patched; });
    const auto moved = std::count_if(measured.begin(), measured.end(), [](const FrameTimes& t) { return t.moved; });
    std::printf("  frames whose base was copied from the kept frame: %d of %d, and drawn again where it changed: %d"
                " (of them moved by a scroll: %d)\n",
                static_cast<int>(restored), static_cast<int>(measured.size()), static_cast<int>(patched),
                static_cast<int>(moved));
    std::vector<double> leftOut;
    for (const FrameTimes& times : measured) leftOut.push_back(static_cast<double>(times.picturesLeftOut));
    std::printf("  picture quads left out of the parts drawn again (drawn over opaque): median %.0f a frame\n",
                Percentile(leftOut, 0.5));
    const auto split = std::count_if(measured.begin(), measured.end(), [](const FrameTimes& t) { return t.sweepSplit; });
    std::printf("  frames with a sweep of the notes split over threads: %d of %d\n", static_cast<int>(split),
                static_cast<int>(measured.size()));
    const int32_t vertices = measured.back().vertices;
    std::printf("  batch: %d vertices of %d\n", vertices, kQuadBatchCapacity);
    if (vertices >= kQuadBatchCapacity - 4) std::printf("  the batch is full: the notes not yet drawn are missing\n");
}

// Draws the scene's frames; with a path, writes the last one there.
bool RunScene(const Scene& scene, int32_t frames, const std::string& framePath)
{
    ResetFrameSceneTimeAxis();
    ClearNoteImageCache(-1);
    SetTimeAxisZoom(scene.zoom);
    UpdateTimeScrollBar();
    const float largestScroll = static_cast<float>(GetTimeAxis().maximumScroll);
    const float playEndCs = kRipSeconds * 100.0f;
    std::vector<FrameTimes> measured;
    std::vector<int32_t> sparks;
    std::vector<int32_t> keys;
    float scroll = 0.0f;
    float playCs = kPlayFromCs;
    const uint64_t copiesBefore = NotePictureAtlasCopies();
    for (int32_t i = 0; i < kWarmUpFrames + frames; ++i) {
        SetTimeAxisScroll(scroll);
        scroll = largestScroll > 0.0f ? std::fmod(scroll + scene.scrollPerFrame, largestScroll) : 0.0f;
        if (scene.playing) {
            PlayWholeTrackAt(playCs);
            playCs = playCs + kPlayStepCs < playEndCs ? playCs + kPlayStepCs : kPlayFromCs;
        }
        FrameTimes times;
        if (!DrawFrame(times)) {
            std::fprintf(stderr, "%s: frame %d was not drawn\n", scene.name, i);
            StopPlaying();
            return false;
        }
        StepSteadyClock();
        if (i == 0) {
            double threadCpuMs = 0;
            for (const double step : times.stepCpuMs) threadCpuMs += step;
            std::printf("\n%s\n  first frame: %.1f ms (processor time: drawing thread %.1f ms, all threads %.1f ms), "
                        "%llu note images and %llu note pictures made\n",
                        scene.name, times.totalMs, threadCpuMs, times.processCpuMs,
                        static_cast<unsigned long long>(times.imagesMade),
                        static_cast<unsigned long long>(times.picturesMade));
            std::printf("  first frame per step:%28s wall    drawing thread  page faults\n", "");
            for (size_t s = 0; s < kSteps.size(); ++s) PrintFirstFrameStep(s, times);
            PrintAtlas("after the first frame", copiesBefore);
        }
        if (i >= kWarmUpFrames) {
            measured.push_back(times);
            if (scene.playing) {
                sparks.push_back(LiveSparks());
                keys.push_back(LitKeys());
            }
        }
    }
    ReportScene(measured, sparks, keys);
    PrintAtlas("at the end", copiesBefore);
    StopPlaying();
    if (!framePath.empty() && !WriteFrame(framePath)) {
        std::fprintf(stderr, "%s: cannot write %s\n", scene.name, framePath.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int32_t frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int32_t noteCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultNoteCount;
    const std::string keeping = argc > 3 ? argv[3] : "kept";
    KeepFrameBases = keeping != "fresh";
    const std::string framePrefix = argc > 4 ? argv[4] : "";
    const std::string sceneChoice = argc > 5 ? argv[5] : "123";
    if (!framePrefix.empty()) {
        steadyClock = std::make_unique<FakeViewClock>();
        steadyMicroseconds = 10'000'000;
        StepSteadyClock();
    }
    const auto framePath = [&](int scene) {
        return framePrefix.empty() ? std::string() : framePrefix + std::to_string(scene) + ".rgba";
    };

    std::string error;
    std::unique_ptr<OffscreenGlContext> context = OffscreenGlContext::Create(kWidth, kHeight, &error);
    if (context == nullptr || !context->MakeCurrent()) {
        std::fprintf(stderr, "no offscreen GL context: %s\n", error.c_str());
        return 1;
    }
    FrameBufferKeepsPixels = context->KeepsPixels() && keeping != "whole";
    std::printf("GL: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));

    if (!AddTrack()) {
        std::fprintf(stderr, "no track\n");
        return 1;
    }
    int status = 1;
    {
        FrameScene scene;
        if (scene.SetUp(kWidth, kHeight)) {
            fakes().observer = ObserveCall;
            fakes().toggles.keyboard = true;
            document::interactionHooks().DragMode = [] {
                Record("DragMode");
                return int32_t{0};
            };
            SetSyntheticTiming(0, 44100, 441);
            TrackAt(0)->frameCount = static_cast<int32_t>(kRipSeconds * kFramesPerSecond);
            AnalysisTiming.pitchAxisLow = 55;
            AnalysisTiming.pitchAxisHigh = 4000;
            VerticalZoom = 1.0f;
            BackingScaleX = 1.0f;
            BackingScaleY = 1.0f;
            if (!AddNotes(noteCount)) {
                std::fprintf(stderr, "the notes cannot be made\n");
            } else if (!InitOpenGL()) {
                std::fprintf(stderr, "the view's GL resources cannot be made\n");
            } else {
                ViewReadyFlag = true;
                std::printf("%d notes, %.0f s, view %d x %d, %s\n", noteCount, kRipSeconds, kWidth, kHeight,
                            !KeepFrameBases           ? "every frame composed afresh"
                            : FrameBufferKeepsPixels ? "still frames kept, copied where drawn over"
                                                     : "still frames kept, copied whole");
                const std::array<Scene, 3> scenes = {{
                    {"The whole Rip in view, idle", kSmallestZoom, 0.0f, false},
                    {"The whole Rip in view, the whole track playing", kSmallestZoom, 0.0f, true},
                    {"Default zoom (4), scrolling 8 pixels a frame", 4.0f, 8.0f, false},
                }};
                bool drawn = true;
                for (size_t s = 0; s < scenes.size() && drawn; ++s) {
                    const int number = static_cast<int>(s) + 1;
                    if (sceneChoice.find(static_cast<char>('0' + number)) == std::string::npos) continue;
                    drawn = RunScene(scenes[s], frames, framePath(number));
                }
                status = drawn ? 0 : 1;
                ViewReadyFlag = false;
                ReleaseViewGraphics();
            }
        } else {
            std::fprintf(stderr, "no quad batch\n");
        }
        scene.TearDown();
    }
    steadyClock.reset();
    WVRemoveAllTracks(1, 0);
    document::notesHooks() = {};
    context.reset();
    FcFini();
    return status;
}
