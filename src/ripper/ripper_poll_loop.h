// The Ripper program's polling: every 0.4 s it asks the driver for the
// status and hands what it reports to the display (the window or, without
// one, standard error) on the display's own thread. Quitting stops the
// polling through a small handshake: the side that quits asks (status 1),
// the polling finishes its current poll and answers (status 2), and only
// then does the process end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/text16.h"

// The driver's entry points as the program calls them; tests put a fake
// driver here.
struct RipperDriverCalls {
  bool (*Init)(int32_t argument);
  uint8_t (*Poll)(Text16* status);
  void (*FinishEarly)();
  int32_t (*StatusLength)();
};

// The calls in use: the real driver's unless a test set others.
RipperDriverCalls& ripperDriverCalls();

// The quit handshake's states.
inline constexpr uint64_t kQuitRunning = 0;
inline constexpr uint64_t kQuitRequested = 1;
inline constexpr uint64_t kPollingStopped = 2;

// The handshake's one value, written by both sides. Lock-free, so that a
// signal handler may ask too.
class QuitManager {
 public:
  uint64_t State() const { return status_.load(); }
  // Asks the polling to stop (running -> 1); later asks change nothing.
  void RequestQuit();
  // Waits in 10 us steps while the request is not yet answered.
  void WaitForPollingStopped() const;
  // The polling's side: answers a request (1 -> 2); true when there was one.
  bool StopIfRequested();
  // Back to running (tests).
  void Reset() { status_.store(kQuitRunning); }

 private:
  std::atomic<uint64_t> status_{kQuitRunning};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// The program's one handshake.
QuitManager& RipperQuitManager();

// What the polling shows, on the display's thread.
class RipperDisplay {
 public:
  virtual ~RipperDisplay() = default;
  // The progress bar at percent (0-100); with enableFinish the Finish
  // button is enabled as well.
  virtual void ShowProgress(int32_t percent, bool enableFinish) = 0;
  // The driver's status text.
  virtual void ShowStatus(const std::u16string& text) = 0;
};

// How work reaches the display's thread: PostToMainThread for the window,
// a direct call for the headless loop.
using DisplayPoster = void (*)(std::function<void()> work);

enum class PollLoopEnd {
  Exiting,        // the driver reported 0xFF: the process ends with status 0
  QuitRequested,  // the handshake stopped the polling: the quitting side ends the process
};

struct PollLoopSetup {
  RipperDisplay* display = nullptr;
  DisplayPoster post = nullptr;
  // Run after each poll on the polling thread (the headless loop runs the
  // posted work there).
  void (*eachTurn)() = [] {};
};

// One poll handed to the display: 0xFE shows a full bar and leaves Finish
// as it is; a percentage shows the bar and enables Finish; the status text
// is shown only when the buffer holds a terminator. False for 0xFF, which
// shows nothing.
bool PollAndShow(const PollLoopSetup& setup);

// Polls every 0.4 s until the driver reports 0xFF or the handshake asks
// the polling to stop (then answered with status 2).
PollLoopEnd RunPollLoop(const PollLoopSetup& setup, QuitManager& quit);

// Ends the process at once with status, without running exit handlers:
// rip and engine threads may still be working.
[[noreturn]] void EndRipperProcess(int status);
