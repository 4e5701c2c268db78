// Puts the main view's interaction functions into the hook tables of the
// folders below it. The main application calls it once at start-up, after
// the lower folders' installers; tests call it too.
#pragma once

void InstallInteractionHooks();
