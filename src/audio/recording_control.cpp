/*
 * Stores the track's length plus the clock as one float of seconds; with no track, the clock alone
 * remains.
 */
#include "audio/recording_control.h"

#include "document/track_store.h"
#include "platform/clocks.h"

float CaptureStartReferenceSeconds = 0.0f;

void SetCaptureStartReference() {
    const TrackRecord* track = TrackAt(-1);
    const double ripSeconds = track != nullptr ? track->frameCount * track->secondsPerFrame : 0.0;
    CaptureStartReferenceSeconds = static_cast<float>(ripSeconds + ClockCentiseconds() / 100.0);
}
