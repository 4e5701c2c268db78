#pragma once
// Installs the script editor's entries into the hook tables of the layers
// below it (the RipScripts menu, the store's commands, the editor's window).
// Called once at start-up, after the scripting folder's hooks.
void InstallScriptEditorHooks();
