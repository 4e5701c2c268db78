#pragma once
// Installing a ".ripscript" package into the RipScripts folder. Packages are
// not read in this build yet: nothing is installed and the answer is false.

#include "platform/text16.h"

// Installs the package at the path; silent: no question and no report.
// True when a RipScript was installed.
bool ImportRipScript(const Text16* path, bool silent);
