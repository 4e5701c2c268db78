/*
 * Passes the codecs' progress, busy cursor and failure messages on to the interaction hooks and
 * message boxes. Each scoped object begins its feedback in the constructor and ends it in the
 * destructor, so an early return ends it too.
 */
#include "audio/codec_feedback.h"

#include "document/interaction_hooks.h"
#include "platform/alerts.h"
#include "platform/messages.h"

ScopedProgress::ScopedProgress(const char* captionIdentifier) {
    Text16 caption[kText16Medium];
    LoadMessageText(captionIdentifier, caption, kText16Medium);
    document::interactionHooks().ProgressBegin(caption);
}

ScopedProgress::ScopedProgress(const Text16* caption) { document::interactionHooks().ProgressBegin(caption); }

ScopedProgress::~ScopedProgress() { document::interactionHooks().ProgressEnd(); }

// The division rounds down: 199 of 200 shows 99.
void ScopedProgress::Update(uint64_t done, uint64_t total) {
    if (total > 0) document::interactionHooks().ProgressUpdate(static_cast<int32_t>(done * 100 / total));
}

ScopedBusy::ScopedBusy() { document::interactionHooks().BeginBusy(); }

ScopedBusy::~ScopedBusy() { document::interactionHooks().EndBusy(); }

void ShowCodecMessage(const char* identifier) { ShowMessageById(0, identifier); }

void ShowCodecMessageWithText(const char* identifier, const char* text) {
    Text16 detail[kText16Medium];
    // A null text is shown as an empty one.
    Text16FromUtf8(detail, kText16Medium, text ? text : "");
    ShowMessageById(0, identifier, detail);
}
