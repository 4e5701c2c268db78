#include "scripteditor/install_scripteditor_hooks.h"

// The text view installs nothing: the store and the editor add their entries
// here as they come.
void InstallScriptEditorHooks() {}
