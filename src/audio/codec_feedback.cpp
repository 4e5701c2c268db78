#include "audio/codec_feedback.h"

#include "audio/codec_hooks.h"
#include "platform/alerts.h"
#include "platform/messages.h"

ScopedProgress::ScopedProgress(const char* captionIdentifier) {
    Text16 caption[kText16Medium];
    LoadMessageText(captionIdentifier, caption, kText16Medium);
    codecHooks().ProgressBegin(caption);
}

ScopedProgress::ScopedProgress(const Text16* caption) { codecHooks().ProgressBegin(caption); }

ScopedProgress::~ScopedProgress() { codecHooks().ProgressEnd(); }

void ScopedProgress::Update(uint64_t done, uint64_t total) {
    if (total > 0) codecHooks().ProgressUpdate(static_cast<int32_t>(done * 100 / total));
}

ScopedBusy::ScopedBusy() { codecHooks().BeginBusy(); }

ScopedBusy::~ScopedBusy() { codecHooks().EndBusy(); }

void ShowCodecMessage(const char* identifier) { ShowMessageById(0, identifier); }

void ShowCodecMessageWithText(const char* identifier, const char* text) {
    Text16 detail[kText16Medium];
    Text16FromUtf8(detail, kText16Medium, text ? text : "");
    ShowMessageById(0, identifier, detail);
}
