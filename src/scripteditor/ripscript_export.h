#pragma once
// Writing a RipScript's folder as a ".ripscript" package.

#include <cstdint>
#include <string>

#include "platform/buffered_file.h"
#include "platform/text16.h"
#include "scripting/ripscript_list.h"

// The outline's "Export...": the save panel of a RipScript export for the
// record, whose confirmation writes the package. True.
bool ExportRipScriptWithPanel(const SBRipScript& record);

// The name the export panel offers: the folder name and ".ripscript";
// empty for an unknown id.
std::u16string ScriptExportDefaultName(int32_t ripscriptId);

// Writes the package of the RipScript of the id to the path, replacing a
// file there only once the package is whole. False, with a message, when
// it could not be written; the file at the path is then as it was.
bool ExportRipScript(const Text16* path, int32_t ripscriptId);

// Writes the entry of one file of the folder; true also for a file that is
// not carried (the user's settings, an empty file, anything but a regular
// file). False when the file cannot be read or carried whole.
bool WritePackageFileEntry(FileStream* package, const Text16* folder, const Text16* fileName);
