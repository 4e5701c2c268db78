#pragma once
// RipScripts that were running when the program last ended are started
// again at the next start-up (their names kept in the status file).

#include <string>
#include <vector>

// The folder names of the running RipScripts: "Dedovediv" first, then
// "Instrument Palette", then the others in list order.
std::vector<std::u16string> RunningRipScriptNames();

// At start-up: builds the list when it is empty, installs every
// ".ripscript" package of the resources' "RipScripts", then, only when the
// previous run ended cleanly, starts each named RipScript that exists and
// is idle.
void RestoreRipScripts(const std::vector<std::u16string>& names);
