#pragma once
// Message boxes. A box has a style word (low four bits: the buttons; bits
// 0x10, 0x20 and 0x40: the icon) and answers the code of the chosen button.
// Boxes are shown through the installed alert backend: Tk's message box in the
// main application, standard error in the Ripper without a window, and a
// scripted backend in tests.
//
// Boxes are shown only on the main task. Asked for on another thread, nothing
// is shown, nothing is queued, the text goes to standard error and a question
// counts as declined.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text16.h"

// Buttons (low four bits of the style); any other value gives one "OK".
inline constexpr uint32_t kAlertButtonsOk = 0;           // "OK"
inline constexpr uint32_t kAlertButtonsOkCancel = 1;     // "OK", "Cancel"
inline constexpr uint32_t kAlertButtonsYesNoCancel = 3;  // "Yes", "No", "Cancel"
inline constexpr uint32_t kAlertButtonsYesNo = 4;        // "Yes", "No"

// Icon bits: 0x10 alone is critical; 0x20 or 0x40 (with or without 0x10) and
// none are informational.
inline constexpr uint32_t kAlertIconStop = 0x10;
inline constexpr uint32_t kAlertIconQuestion = 0x20;
inline constexpr uint32_t kAlertIconInformation = 0x40;

// Results.
inline constexpr int32_t kAlertResultOk = 1;
inline constexpr int32_t kAlertResultCancel = 2;
inline constexpr int32_t kAlertResultYes = 6;
inline constexpr int32_t kAlertResultNo = 7;

// Warning is given only by callers that build the request themselves.
enum class AlertIcon { Informational, Critical, Warning };

// One modal alert as the backend shows it.
struct AlertRequest {
  std::u16string title;
  std::u16string message;
  std::u16string informativeText;
  std::vector<std::u16string> buttons;  // left to right in the order added
  AlertIcon icon = AlertIcon::Informational;
};

class AlertBackend {
public:
  virtual ~AlertBackend() = default;
  // Shows the alert modally for the application (not as a window's sheet)
  // and answers the index of the chosen button.
  virtual int RunModal(const AlertRequest& request) = 0;
  // The system beep.
  virtual void Bell() = 0;
  // Brings the application in front of other applications.
  virtual void BringApplicationToFront() = 0;
};

// Writes each alert to standard error and answers its last button (a
// question that nobody can answer counts as declined); the bell is BEL.
class StandardErrorAlertBackend : public AlertBackend {
public:
  int RunModal(const AlertRequest& request) override;
  void Bell() override;
  void BringApplicationToFront() override {}
};

// For tests: records every alert, answers the scripted button indices in
// order (the first button once the script is used up) and counts bells and
// requests to come to the front.
class ScriptedAlertBackend : public AlertBackend {
public:
  void ScriptAnswer(int buttonIndex) { answers_.push_back(buttonIndex); }

  int RunModal(const AlertRequest& request) override;
  void Bell() override { ++bells_; }
  void BringApplicationToFront() override { ++frontRequests_; }

  const std::vector<AlertRequest>& Requests() const { return requests_; }
  int Bells() const { return bells_; }
  int FrontRequests() const { return frontRequests_; }

private:
  std::vector<int> answers_;
  size_t nextAnswer_ = 0;
  std::vector<AlertRequest> requests_;
  int bells_ = 0;
  int frontRequests_ = 0;
};

// Installs the backend (not owned; it must outlive its use). Null restores
// the standard-error backend, which is also the default. Install on the main
// task before boxes are shown.
void InstallAlertBackend(AlertBackend* backend);
AlertBackend& CurrentAlertBackend();

// Builds the alert and runs it through the backend on the calling thread.
// The text splits at its first blank line ("\n\n") into the message and the
// informative text (trimmed of white space at both ends); null text or title
// give empty fields. Answers 1 OK, 2 Cancel, 6 Yes, 7 No.
int32_t RunAlert(const Text16* text, const Text16* title, int32_t style);

// The text with the title "MGS_SBmessage", one "OK", critical icon. The
// first and last arguments are not used.
void ShowMessage(void* window, const Text16* text, int32_t unused);

// The identifier's localized text formatted with the arguments (at most 511
// units) with the title "MGS_SBmessage", one "OK", informational icon.
void ShowMessageById(int32_t unused, const char* identifier, ...);

// Brings the application to the front and asks the text with the title
// "MGS_SBerror", "Yes" and "No". Answers 1 for "Yes", 2 otherwise (always 2
// off the main task).
int32_t ShowErrorBox(const Text16* text, void* unused = nullptr);

// The identifier's localized text formatted with the arguments (at most 384
// units) in the question box of ShowErrorBox; answers its result.
int32_t ShowAlertById(const char* identifier, ...);

// The backend's bell.
void PlatformBeep();
