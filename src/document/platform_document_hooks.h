#pragma once
// The document's side of the platform's hook table (platform/
// document_hooks.h): the settings code reads and writes the playback and
// scale modes (undo_modes.h) and the current track's time signature, which
// the document owns. The program installs them at start-up, before the
// settings are read.

#include "platform/document_hooks.h"

void InstallPlatformDocumentHooks();

// The time signature of the current track, or of track slot 0 while there
// is no current track (a signature set before any track exists waits there).
void SetCurrentTimeSignature(TimeSignatureSetting signature);
TimeSignatureSetting CurrentTimeSignature();
