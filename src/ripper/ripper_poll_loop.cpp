/*
 * Drives the driver at a fixed pace and passes what it reports to a display through a poster,
 * which may run the work later on another thread. A compare-exchange handshake joins the polling
 * side and the quitting side.
 */
#include "ripper/ripper_poll_loop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ripper/ripper_driver.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(400);
constexpr auto kQuitCheckStep = std::chrono::milliseconds(10);

// The wait between polls, cut short by a quit request.
void PauseBetweenPolls(const QuitManager& quit)
{
  const auto end = std::chrono::steady_clock::now() + kPollInterval;
  while (quit.State() != kQuitRequested && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(kQuitCheckStep);
  }
}

}  // namespace

RipperDriverCalls& ripperDriverCalls()
{
  static RipperDriverCalls calls{RipperInit, RipperPoll, RipperFinishEarly, RipperStatusLength};
  return calls;
}

void QuitManager::RequestQuit()
{
  uint64_t running = kQuitRunning;
  // Exchanging only from running keeps a late request from turning an answered 2 back into 1,
  // which would leave a waiter spinning.
  status_.compare_exchange_strong(running, kQuitRequested);
}

void QuitManager::WaitForPollingStopped() const
{
  while (status_.load() == kQuitRequested) std::this_thread::sleep_for(std::chrono::microseconds(10));
}

bool QuitManager::StopIfRequested()
{
  uint64_t requested = kQuitRequested;
  return status_.compare_exchange_strong(requested, kPollingStopped);
}

QuitManager& RipperQuitManager()
{
  static QuitManager manager;
  return manager;
}

bool PollAndShow(const PollLoopSetup& setup)
{
  const int32_t length = std::max<int32_t>(1, ripperDriverCalls().StatusLength());
  // The non-zero fill means that a buffer the driver left untouched has no terminator and shows no
  // text.
  std::vector<Text16> buffer(static_cast<size_t>(length), u'\x1');
  const uint8_t code = ripperDriverCalls().Poll(buffer.data());
  if (code == kRipperExiting) return false;
  RipperDisplay* display = setup.display;
  if (code == kRipperFinishing) {
    setup.post([display] { display->ShowProgress(100, false); });
  } else {
    setup.post([display, code] { display->ShowProgress(code, true); });
  }
  const auto terminator = std::find(buffer.begin(), buffer.end(), u'\0');
  if (terminator != buffer.end()) {
    std::u16string text(buffer.begin(), terminator);
    // The text moves into the closure because the buffer ends with this call, while the posted
    // work may run later; the display must outlive that work too.
    setup.post([display, text = std::move(text)] { display->ShowStatus(text); });
  }
  return true;
}

PollLoopEnd RunPollLoop(const PollLoopSetup& setup, QuitManager& quit)
{
  while (quit.State() != kQuitRequested) {
    const bool goOn = PollAndShow(setup);
    setup.eachTurn();
    if (!goOn) break;
    PauseBetweenPolls(quit);
  }
  // A request that arrived during the driver's last poll is answered here as well, so the side
  // waiting for it is released.
  return quit.StopIfRequested() ? PollLoopEnd::QuitRequested : PollLoopEnd::Exiting;
}

void EndRipperProcess(int status)
{
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}
