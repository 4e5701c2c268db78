// The failure record of the file layer. Operations that can fail answer a
// FileErrorPtr: null means success; a record means failure and, where the
// operation has a message of its own, holds its localized text.
//
// Every call makes its own record, owned by the caller, so any number of
// threads may fail at once without overwriting each other's messages.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/text16.h"

// Units of FileError::message, the terminator included.
inline constexpr int kFileErrorMessageUnits = 252;

struct FileError {
    int32_t code = 0;                           // always 0
    Text16 message[kFileErrorMessageUnits] = {};  // empty when the failure has no text
};

using FileErrorPtr = std::unique_ptr<FileError>;

// A failure record whose message is the localized text of the "ER_"
// identifier (at most 251 units), or empty for a null identifier.
FileErrorPtr MakeFileError(const char* identifier = nullptr);
