// Opening web links and files in the user's default application.
#pragma once

#include "platform/text16.h"

// Opens a text that begins with "https:", "http:" or "file:" as a URL, with
// every blank written as "%20"; anything else is opened as a file path, as it
// stands (a relative path beginning with '-' gets "./" in front, so that the
// opener cannot take it for an option). Both go to the desktop's opener
// (xdg-open) as one argument, started without a shell.
void OpenUrlOrPath(const Text16* text);

// OpenUrlOrPath; always true.
bool OpenLink(const Text16* text);
