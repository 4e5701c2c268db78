// Puts the view's functions into the hook tables of the folders below it.
// The main application calls it once at start-up; tests call it too.
#pragma once

void InstallViewHooks();
