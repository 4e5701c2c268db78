// The feedback around one import or export: the progress message with its
// caption and the busy cursor, each ended when the object goes, and the
// message boxes of failures.
#pragma once

#include <cstdint>

#include "platform/text16.h"

// Shows the progress message captioned with the identifier's text (or a
// caption given as text) until the object goes.
class ScopedProgress {
public:
    explicit ScopedProgress(const char* captionIdentifier);
    explicit ScopedProgress(const Text16* caption);
    ~ScopedProgress();
    ScopedProgress(const ScopedProgress&) = delete;
    ScopedProgress& operator=(const ScopedProgress&) = delete;

    // Sets the percentage to done x 100 / total (nothing for a total of 0).
    static void Update(uint64_t done, uint64_t total);
};

// The busy cursor until the object goes.
class ScopedBusy {
public:
    ScopedBusy();
    ~ScopedBusy();
    ScopedBusy(const ScopedBusy&) = delete;
    ScopedBusy& operator=(const ScopedBusy&) = delete;
};

// The identifier's text in a message box.
void ShowCodecMessage(const char* identifier);
// The identifier's text formatted with one 8-bit text (a library's own
// error description) in a message box.
void ShowCodecMessageWithText(const char* identifier, const char* text);
