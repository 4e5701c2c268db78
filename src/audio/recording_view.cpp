/*
 * Shows how far a read or a recording has come. The figures are worked out on the calling thread,
 * then copied into closures posted to the main thread, where the scroll and the progress message
 * are carried out. The recorded length is shared with the capture thread, so it is read under
 * AudioFileLock.
 */
#include "audio/recording_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/engine_hooks.h"
#include "audio/interaction_hooks.h"
#include "audio/reading_state.h"
#include "audio/view_hooks.h"
#include "document/interaction_hooks.h"
#include "document/view_hooks.h"
#include "os/main_thread_posts.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/text16.h"
#include "platform/text_format.h"

float CaptureAnalysisLagSeconds = 0.0f;

namespace {

constexpr float kSmallestZoom = 1.7391305f;
constexpr float kPixelsPerSecondAtZoom1 = 32.0f;
constexpr int32_t kSidePanelWidth = 68;

// The order decides when both flags are set: finishing wins over an opened file.
const char* ProgressTitle() {
    if (RecordingFinishing == 1) return "MGS_WVfinishrecording";
    if (WaveLoadActive != 0) return "MGS_WVopening";
    return "MGS_WVrecording";
}

// The seconds the reader has handed to the analysis.
float AnalysedSeconds() {
    const uint32_t rate = CurrentWaveFormat()->sampleRate;
    // A rate of 0 answers 0 instead of dividing by it; a distance of 88200 at 44100 Hz is 2
    // seconds.
    return rate == 0 ? 0.0f : static_cast<float>(ReadPosition - ReadStartPosition) / static_cast<float>(rate);
}

// The recorded length, which the capture thread writes under the lock.
float RecordedSeconds() {
    MutexHold hold(&AudioFileLock);
    return WaveDurationSeconds;
}

}  // namespace

void UpdateCaptureProgress() {
    Text16 title[kText16Large];
    LoadMessageText(ProgressTitle(), title, kText16Large);
    Text16 first[kSecondsTextCapacity] = {};
    Text16 second[kSecondsTextCapacity] = {};
    if (WaveLoadActive != 0) {
        // Adding 0.5 before the cast rounds to the nearest percent: 0.426 becomes 43.
        const int percent = static_cast<int>(audio::engineHooks().SectionProgress() * 100.0f + 0.5f);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d%%", percent);
        Text16FromUtf8(second, kSecondsTextCapacity, digits);
    } else {
        const float analysed = AnalysedSeconds();
        FormatSeconds(first, true, false, analysed);
        const float recorded = RecordedSeconds();
        FormatSeconds(second, true, false, recorded);
        CaptureAnalysisLagSeconds = std::max(0.0f, recorded - analysed);
    }
    // The closure owns its strings, because the local buffers may be gone when it runs.
    const std::u16string texts[3] = {std::u16string(Text16View(title)), std::u16string(Text16View(first)),
                                     std::u16string(Text16View(second))};
    PostToMainThread([texts] {
        audio::interactionHooks().ShowCaptureProgress(texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
    });
}

float RecordingViewOffset(float recordedSeconds) {
    const float zoom = document::viewHooks().GetTimeAxis().zoom;
    const document::ViewAxisGeometry geometry = document::viewHooks().GetViewAxisGeometry();
    const int32_t leftOffsets = geometry.leftMargin + (geometry.sidePanelShown ? kSidePanelWidth : 0);
    // At zoom 1 with no margin, the side panel shown and a view 1000 wide, 60 seconds give 1920 +
    // 68 - 1000 = 988; 10 seconds give a negative value, hence 0.
    const float offset = recordedSeconds * zoom * kPixelsPerSecondAtZoom1 + static_cast<float>(leftOffsets) -
                         static_cast<float>(audio::viewHooks().MainViewWidth());
    return std::max(0.0f, offset);
}

void FollowRecordingView() {
    if (RecordingActive != 0) {
        // Taken before posting, so the main thread does not wait for AudioFileLock here.
        const float recorded = RecordedSeconds();
        PostToMainThread([recorded] {
            // Checked when the closure runs, so it follows the zoom of that moment.
            const bool keptStill = audio::viewHooks().KeepsViewStill() &&
                                   document::viewHooks().GetTimeAxis().zoom != kSmallestZoom;
            if (!keptStill) audio::viewHooks().StartSmoothScroll(RecordingViewOffset(recorded));
        });
    }
    UpdateCaptureProgress();
}
