/*
 * Runs the whole Ripper on the calling thread: the poll loop shows each poll's result by direct
 * calls, and a signal only changes the quit state, which the loop notices between polls.
 */
#include "ripper/ripper_headless.h"

#include <csignal>

#include "os/main_thread_posts.h"
#include "platform/alerts.h"

namespace {

struct sigaction previousTerm;
struct sigaction previousInt;

void OnQuitSignal(int) { RipperQuitManager().RequestQuit(); }

void RunHere(std::function<void()> work) { work(); }

StandardErrorAlertBackend standardErrorAlerts;

}  // namespace

void StatusLineDisplay::ShowStatus(const std::u16string& text)
{
  // The flag lets the first text through even when it is empty and so equals the initial last_.
  if (shown_ && text == last_) return;
  shown_ = true;
  last_ = text;
  std::fprintf(stream_, "%s\n", U16ToUtf8(text).c_str());
  std::fflush(stream_);
}

void InstallQuitSignals()
{
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &previousTerm);
  sigaction(SIGINT, &action, &previousInt);
}

void RestoreQuitSignals()
{
  sigaction(SIGTERM, &previousTerm, nullptr);
  sigaction(SIGINT, &previousInt, nullptr);
}

int RunHeadlessRipper()
{
  InstallAlertBackend(&standardErrorAlerts);
  InstallQuitSignals();
  ripperDriverCalls().Init(0);
  StatusLineDisplay display(stderr);
  PollLoopSetup setup;
  setup.display = &display;
  setup.post = RunHere;
  // No window loop runs posted work here, so each turn of the poll loop does it.
  setup.eachTurn = RunPostedWork;
  RunPollLoop(setup, RipperQuitManager());
  RestoreQuitSignals();
  return 0;
}
