#pragma once
// How a failing RipScript is reported: the pending interpreter error turned
// into a text that names the error, where it happened in the RipScript's
// files and the calls that led there, shown in the RipScript editor when
// the RipScript exists, else in a message box. Both functions never raise:
// the error is consumed, `ScriptErrorReported` is set and the RipScript is
// marked failed. Main thread, with the interpreter lock held.

#include <cstdint>
#include <string>

#include "platform/text16.h"

// Reports the pending interpreter error for the RipScript folder name (or
// none); nothing when no error is pending. style is the message box style.
void ReportScriptError(const Text16* folderName, int32_t style);

// Reports a failure that left no interpreter error: "RipScript '<name>' has
// terminated due to an unknown error (code <code>)." and where to ask for
// help.
void ReportScriptFailure(int32_t code, const Text16* folderName, int32_t style);

// The path shortened for messages: the part after the RipScript's own folder
// when it lies inside it, else the part after the RipScripts folder when it
// lies inside that, else the whole path.
std::u16string ScriptRelativePath(std::u16string_view path, const Text16* folderName);
