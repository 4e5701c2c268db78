// What the Ripper program installs before it starts: the functions of the
// layers it links into the hook tables of the layers below them (the
// document's platform hooks, the audio layer's document hooks, the engine
// into the audio layer, note building and matching into the audio layer and
// the document, the driver's abandoned rip into note building), and the
// real rip steps into the driver. The view, pane and
// script tables stay empty: the Ripper links none of them.
#pragma once

void InstallRipperHooks();
