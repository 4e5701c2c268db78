#pragma once
// New RipScripts: made from a template of the resources' "RipScript
// Templates", or as a copy of one the user has.

#include <string>

#include "platform/text16.h"
#include "scripting/ripscript_list.h"

// Scans the templates into RipScriptTemplateList (no reports, no menu; ids
// counted from 1 again). True when the user has no RipScripts of their
// own: none, or only locked ones.
bool LoadRipScriptTemplates();

// The Create RipScript command: a template and a name asked, the copy
// installed and opened in the editor. False when cancelled or failed.
bool CreateRipScript();

// A copy of the RipScript under a name asked from the user, opened in the
// editor; the new record's id, or 0.
int32_t DuplicateRipScript(const SBRipScript& record);

// Copies the source folder to the RipScripts folder under the new name,
// rescans with reports and opens the new run file in the editor; the new
// record's id, or 0 (and the user told) when it cannot be found.
int32_t InstallRipScriptCopy(const Text16* sourceFolder, const std::u16string& newName);
