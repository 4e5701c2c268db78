#pragma once
// Localized message texts. Code names a user-visible text by a message
// identifier ("MGS_..." for messages, labels and titles, "ER_..." for
// errors); the texts live in the strings tables of the resources folder:
// "SonabelleCommon" is searched first, then "Common". An identifier that
// neither table holds shows as itself.
//
// Table format (resources/strings/<table>.strings, UTF-8): one entry per
// line, the identifier, one tab, the text; "\n", "\t" and "\\" escapes in the
// text; lines beginning with '#' and blank lines are skipped.
//
// Safe from any thread. The tables are read on first use and read again when
// ResourcesFolderPath() names another folder.

#include <cstdint>

#include "platform/resource_folder.h"
#include "platform/text16.h"

// Copies at most count - 1 units of the identifier's text into buffer and
// terminates it (nothing is written when count <= 0). The first argument is
// not used.
void LoadLocalizedString(const void* unused, const char* identifier, Text16* buffer, int32_t count);

// LoadLocalizedString; always true.
bool LoadMessageText(const char* identifier, Text16* buffer, int32_t count);
