#include "audio/recording_view.h"

void FollowRecordingView() {}
