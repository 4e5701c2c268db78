#pragma once
// Installs the shell's entries into the hook tables of the layers below it
// (the title, the dialogs they open, the update check, the colour panel).
// Called once at start-up, before the main window is made.
void InstallShellHooks();
