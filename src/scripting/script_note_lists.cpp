#include "scripting/script_note_lists.h"

// No script object owns a note list yet: nothing is ever queued.
void DeleteQueuedScriptNoteLists() {}
