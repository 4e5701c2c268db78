#include "scripteditor/call_arguments.h"

// Not yet: the call-argument assistance follows no call so far.
void TrackCallSpan(int /*position*/, std::string_view /*text*/, int /*close*/) {}
