#pragma once
// Puts the script runtime's functions into the hook tables of the folders
// below it. Called once at start-up with the other folders' installers,
// whether or not the runtime then starts: every entry that reaches Python
// answers at once while the runtime is not running.

void InstallScriptingHooks();
