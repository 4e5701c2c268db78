#include "scripting/script_slice_notifications.h"

// Until Slice objects exist a Note has none to detach.
void DetachNoteSlices(PyObject*) {}
