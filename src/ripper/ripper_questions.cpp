/*
 * Puts both questions through one Yes/No alert and acts only on Yes: quitting goes through the
 * poll loop's handshake, finishing early straight to the driver.
 */
#include "ripper/ripper_questions.h"

#include "platform/alerts.h"

namespace {

constexpr char16_t kQuestion[] = u"Close Sonabelle Ripper?";

bool AskYesNo(const char16_t* detail)
{
  AlertRequest request;
  request.title = u"Sonabelle Ripper";
  request.message = kQuestion;
  request.informativeText = detail;
  request.buttons = {u"Yes", u"No"};
  request.icon = AlertIcon::Warning;
  // Answers are button indexes, so Yes must stay first in the list.
  return CurrentAlertBackend().RunModal(request) == 0;
}

}  // namespace

bool AllowQuit(QuitManager& quit)
{
  if (!AskYesNo(u"Closing Sonabelle Ripper will stop the track being ripped.\n\nAre you sure you want to do this?")) {
    return false;
  }
  quit.RequestQuit();
  // Blocks the caller until the loop answers, so the loop must run on another thread.
  quit.WaitForPollingStopped();
  return true;
}

bool ConfirmFinishEarly()
{
  if (!AskYesNo(u"Finishing early means you will end up with sections of the track missing.\n\n"
                u"Are you sure you want to do this?")) {
    return false;
  }
  ripperDriverCalls().FinishEarly();
  return true;
}
