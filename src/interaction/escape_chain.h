// The Escape key: the first of the view's transient states that it finds
// is ended. Main thread only.
#pragma once

void HandleEscapeKey();
