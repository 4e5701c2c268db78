#include "scripteditor/install_scripteditor_hooks.h"

void InstallScriptEditorHooks() {}
