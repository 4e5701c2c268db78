#pragma once
// Puts the theory folder's functions into the hook tables of the folders
// below it. The main application calls it at start-up, after the lower
// folders' installers; the Ripper links no theory and keeps the do-nothing
// defaults.
void InstallTheoryHooks();
