#pragma once
// Installing a ".ripscript" package into the RipScripts folder.
//
// A package comes from outside: every name and size in it is checked before
// anything is written, the files go to a fresh hidden folder inside the
// RipScripts folder, and only a whole, synced copy takes the place of the
// installed script, in one step. Whatever stops an import, the installed
// script is the old one or the new one, never a mixture.

#include <sys/types.h>

#include <cstddef>

#include "platform/text16.h"

// Installs the package at the path; silent: no question and no report (the
// start-up install of the shipped packages). True when a RipScript was
// installed.
bool ImportRipScript(const Text16* path, bool silent);

// Removes the staging folders a killed import left in the RipScripts folder.
void RemoveStaleImportFolders();

// Marks the RipScript's item in the in-view RipScripts menu (bold, its
// submenu opened): the first item titled exactly the name.
void HighlightRipScriptMenuItem(const Text16* name);

// The write of extracted bytes (write(2)); tests put a failing one here.
using ExtractWriteCall = ssize_t (*)(int file, const void* bytes, size_t count);
ExtractWriteCall& RipScriptExtractWriteCall();

// The one-step move of the staged folder (renameat2(2) with RENAME_EXCHANGE
// or RENAME_NOREPLACE); tests stand in a file system that refuses the flags.
using StagedMoveCall = int (*)(const char* staged, const char* target, unsigned int flags);
StagedMoveCall& RipScriptStagedMoveCall();
