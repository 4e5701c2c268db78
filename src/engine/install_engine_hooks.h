#pragma once
// Installs the engine's functions into the hook tables of the folders below
// it (the audio layer's engine hooks). Each program's start-up calls it once,
// after InstallAudioHooks().
void InstallEngineHooks();
