/*
 * Builds the caller's own failure record; without an identifier its message stays empty.
 */
#include "platform/file_error.h"

#include "platform/messages.h"

FileErrorPtr MakeFileError(const char* identifier)
{
    auto error = std::make_unique<FileError>();
    if (identifier) LoadLocalizedString(nullptr, identifier, error->message, kFileErrorMessageUnits);
    return error;
}
