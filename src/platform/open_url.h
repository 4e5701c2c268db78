// Opening web links and files in the user's default application.
#pragma once

#include "platform/text16.h"

// Opens a text that begins with "https:", "http:" or "file:" as a URL, with
// every blank written as "%20"; anything else is opened as a file path, as it
// stands, except that a text not beginning with '/' gets "./" in front, so
// that the opener can take it neither for an option nor for an address of
// another scheme ("mailto:", "smb:", ...). Both go to the desktop's opener
// (xdg-open) as one argument, started without a shell. An empty text opens
// nothing.
void OpenUrlOrPath(const Text16* text);

// OpenUrlOrPath; always true.
bool OpenLink(const Text16* text);
