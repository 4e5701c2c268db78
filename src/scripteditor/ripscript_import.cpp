#include "scripteditor/ripscript_import.h"

bool ImportRipScript(const Text16*, bool) { return false; }
