/*
 * Turns a text, a title and a style word into a modal alert, runs it through the installed backend
 * and translates the chosen button's index into a result code. The message functions load and
 * format their text first, then test for the main task: on it they go through ShowBox to RunAlert,
 * elsewhere the text goes to standard error. The one state shared between calls is the backend
 * pointer, read afresh for each alert or bell. Two backends are implemented here, one that writes
 * to standard error and one that replays scripted answers.
 */
#include "platform/alerts.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/input.h"
#include "platform/messages.h"
#include "platform/tasks.h"
#include "platform/text_format.h"

namespace {

constexpr int32_t kMessageUnits = 512;

StandardErrorAlertBackend& DefaultBackend() {
  static StandardErrorAlertBackend backend;
  return backend;
}

// Null stands for the standard-error backend, so boxes work before anything is installed. Atomic
// because a load may run on another thread than the store.
std::atomic<AlertBackend*> installedBackend{nullptr};

struct ButtonChoice {
  const char16_t* label;
  int32_t result;
};

// The order matters twice: a backend answers with an index into this list, and RunAlert takes the
// last entry as the declining answer. The list is never empty, which RunAlert relies on when it
// computes size() - 1.
std::vector<ButtonChoice> ButtonsOfStyle(int32_t style) {
  switch (style & 0xF) {
    case kAlertButtonsOkCancel:
      return {{u"OK", kAlertResultOk}, {u"Cancel", kAlertResultCancel}};
    case kAlertButtonsYesNoCancel:
      return {{u"Yes", kAlertResultYes}, {u"No", kAlertResultNo}, {u"Cancel", kAlertResultCancel}};
    case kAlertButtonsYesNo:
      return {{u"Yes", kAlertResultYes}, {u"No", kAlertResultNo}};
    default:
      return {{u"OK", kAlertResultOk}};
  }
}

// A question or information bit overrides the stop bit: 0x10 gives Critical, but 0x30 gives
// Informational.
AlertIcon IconOfStyle(int32_t style) {
  const bool question = (style & (kAlertIconQuestion | kAlertIconInformation)) != 0;
  return (style & kAlertIconStop) && !question ? AlertIcon::Critical : AlertIcon::Informational;
}

std::u16string_view TrimWhiteSpace(std::u16string_view text) {
  constexpr std::u16string_view kWhiteSpace = u" \t\n\r\v\f\u00A0\u2028\u2029";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::u16string_view::npos) return {};
  // The second search cannot fail, since the first one found a character that is not white space.
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::u16string LocalizedTitle(const char* identifier) {
  Text16 title[kText16Small];
  LoadLocalizedString(nullptr, identifier, title, kText16Small);
  return std::u16string(Text16View(title));
}

// A box that cannot be shown on this thread leaves its text on standard error.
void ReportOffMainTask(const char* titleIdentifier, const Text16* text) {
  std::fprintf(stderr, "%s: %s\n", Text16ToUtf8(LocalizedTitle(titleIdentifier).c_str()).c_str(),
               Text16ToUtf8(text).c_str());
}

// Every box the user sees goes through here: on the main task only, after
// cancelling mouse tracking so that the release of the button that opened the
// box is not taken for the end of a drag.
int32_t ShowBox(const Text16* text, const char* titleIdentifier, int32_t style) {
  CancelMouseTracking();
  return RunAlert(text, LocalizedTitle(titleIdentifier).c_str(), style);
}

}  // namespace

int StandardErrorAlertBackend::RunModal(const AlertRequest& request) {
  std::fprintf(stderr, "%s: %s\n", U16ToUtf8(request.title).c_str(), U16ToUtf8(request.message).c_str());
  if (!request.informativeText.empty()) std::fprintf(stderr, "%s\n", U16ToUtf8(request.informativeText).c_str());
  // With "Yes" and "No" this is index 1, which RunAlert turns into kAlertResultNo.
  return request.buttons.empty() ? 0 : static_cast<int>(request.buttons.size()) - 1;
}

void StandardErrorAlertBackend::Bell() { std::fputc('\a', stderr); }

int ScriptedAlertBackend::RunModal(const AlertRequest& request) {
  requests_.push_back(request);
  return nextAnswer_ < answers_.size() ? answers_[nextAnswer_++] : 0;
}

void InstallAlertBackend(AlertBackend* backend) { installedBackend.store(backend); }

AlertBackend& CurrentAlertBackend() {
  AlertBackend* backend = installedBackend.load();
  return backend ? *backend : DefaultBackend();
}

int32_t RunAlert(const Text16* text, const Text16* title, int32_t style) {
  AlertRequest request;
  const std::u16string_view whole = Text16View(text);
  const size_t blankLine = whole.find(u"\n\n");
  request.message = std::u16string(whole.substr(0, blankLine));
  // The tail still begins with the blank line itself, which the trimming removes: "Save?\n\nIt
  // changed." gives the message "Save?" and the informative text "It changed.".
  if (blankLine != std::u16string_view::npos) request.informativeText = TrimWhiteSpace(whole.substr(blankLine));
  request.title = std::u16string(Text16View(title));
  const std::vector<ButtonChoice> buttons = ButtonsOfStyle(style);
  for (const ButtonChoice& button : buttons) request.buttons.emplace_back(button.label);
  request.icon = IconOfStyle(style);

  const int chosen = CurrentAlertBackend().RunModal(request);
  // A backend's answer outside the buttons counts as the last one (declined).
  const bool valid = chosen >= 0 && static_cast<size_t>(chosen) < buttons.size();
  // For a Yes/No box an answer of -1 or 2 becomes index 1, so the result is 7 (No).
  return buttons[valid ? static_cast<size_t>(chosen) : buttons.size() - 1].result;
}

void ShowMessage(void*, const Text16* text, int32_t) {
  if (!IsMainTask()) {
    ReportOffMainTask("MGS_SBmessage", text);
    return;
  }
  ShowBox(text, "MGS_SBmessage", kAlertButtonsOk | kAlertIconStop);
}

void ShowMessageById(int32_t, const char* identifier, ...) {
  Text16 format[kMessageUnits];
  LoadLocalizedString(nullptr, identifier, format, kMessageUnits);
  Text16 text[kMessageUnits];
  va_list args;
  va_start(args, identifier);
  FormatMessageV(text, kMessageUnits, format, args);
  va_end(args);
  // Tested only after formatting, so that standard error gets the finished text too.
  if (!IsMainTask()) {
    ReportOffMainTask("MGS_SBmessage", text);
    return;
  }
  ShowBox(text, "MGS_SBmessage", kAlertButtonsOk | kAlertIconInformation);
}

int32_t ShowErrorBox(const Text16* text, void*) {
  if (!IsMainTask()) {
    ReportOffMainTask("MGS_SBerror", text);
    return kAlertResultCancel;
  }
  CurrentAlertBackend().BringApplicationToFront();
  const int32_t answer = ShowBox(text, "MGS_SBerror", kAlertButtonsYesNo | kAlertIconQuestion);
  // Narrows the result codes to two: 6 (Yes) becomes 1, and whatever else comes back becomes 2,
  // the same value as the early return above.
  return answer == kAlertResultYes ? 1 : 2;
}

int32_t ShowAlertById(const char* identifier, ...) {
  constexpr int32_t kAlertUnits = 384;
  Text16 format[kAlertUnits];
  LoadLocalizedString(nullptr, identifier, format, kAlertUnits);
  Text16 text[kAlertUnits];
  va_list arguments;
  va_start(arguments, identifier);
  fb_vswprintf(text, kAlertUnits, format, arguments);
  va_end(arguments);
  // The main-task test is left to ShowErrorBox, so off the main task the formatted text is still
  // reported and the answer is 2.
  return ShowErrorBox(text);
}

void PlatformBeep() { CurrentAlertBackend().Bell(); }
