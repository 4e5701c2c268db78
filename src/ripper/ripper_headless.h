// The Ripper without a window, when no display can be opened: the main
// thread polls the driver every 0.4 s itself, writes each new status text
// as a line to standard error, shows alerts there, and takes SIGTERM and
// SIGINT as a confirmed quit: the polling stops and the process ends
// without saving the track being ripped (its queue entry returns to
// pending for the next Ripper, since its owner is gone).
#pragma once

#include <cstdio>
#include <string>

#include "ripper/ripper_poll_loop.h"

// Writes each status text that differs from the one before as a line.
class StatusLineDisplay : public RipperDisplay {
 public:
  explicit StatusLineDisplay(std::FILE* stream) : stream_(stream) {}
  void ShowProgress(int32_t, bool) override {}
  void ShowStatus(const std::u16string& text) override;

 private:
  std::FILE* stream_;
  std::u16string last_;
  bool shown_ = false;
};

// Takes SIGTERM and SIGINT as a quit request of RipperQuitManager();
// the previous handlers come back with RestoreQuitSignals (tests).
void InstallQuitSignals();
void RestoreQuitSignals();

// Installs the standard-error alerts and the quit signals, initialises the
// driver and polls until it exits or a quit signal stopped the polling.
// Answers the process's exit status (0 either way).
int RunHeadlessRipper();
