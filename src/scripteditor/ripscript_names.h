#pragma once
// The names of RipScripts (their folders) and of their script files: the
// rules, and the prompts that ask for them until a usable one is given.

#include <optional>
#include <string>

#include "platform/text16.h"
#include "scripting/ripscript_list.h"

// Script-name mode: 1 to 63 characters, none of \ / ? % * : | " < >.
// File-stem mode: 1 to 63 of 0-9, '_' and a-z, not beginning with a digit.
bool IsValidRipScriptName(const Text16* name, bool fileStemMode);

// Whether a valid RipScript name can also be found and run: its folder is
// not hidden from the scan (a leading '.'), and, while the interpreter
// runs, it can be imported as a package of its own (no '.', not the name
// of another module).
bool IsRunnableRipScriptName(const Text16* name);

// What the prompts show for a refused RipScript name.
std::u16string RipScriptNameMessage();

// Whether a folder of the name exists in the RipScripts folder.
bool RipScriptFolderExists(const std::u16string& name);

// The name for a rename (the folder name) or a copy ("<name> - Copy", then
// "<name> - Copy (n)"), asked with PromptForText until it is valid,
// runnable and free (or the current name); none when cancelled.
std::optional<std::u16string> AskRipScriptName(const SBRipScript& record, bool copyMode);

// The name itself when no folder has it, else the first free
// "<name> (n)", n from 2 to 255 (the last when none is free).
void MakeUniqueRipScriptName(std::u16string& name);

// The name of a new RipScript from the Create RipScript dialog (proposing
// "New RipScript" made unique), asked again until valid, runnable and free;
// with the dialog's choice of template. None when cancelled.
struct NewRipScriptChoice {
    std::u16string name;
    int32_t templateId = 0;      // a record of RipScriptTemplateList
    bool useExisting = false;    // the row that opens the editor instead
};
std::optional<NewRipScriptChoice> AskNewRipScriptName();
