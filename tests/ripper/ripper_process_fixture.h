// The fixture of the Ripper's process tests: the queue fixture's temporary
// home, with the Ripper executable and a stand-in main application (which
// stamps the queue's heartbeat every second) copied into a bin folder of it,
// children started from there without a display (unless a test keeps it) and
// ended with the test, and generated WAVEs of harmonic tones.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/ripper_queue_fixture.h"
#include "../support/signal_generator.h"
#include "notes/install_notes_hooks.h"

extern char** environ;

namespace ripper_process_test {

using namespace std::chrono_literals;

// Rips under the sanitizers are slow; a healthy one takes a few seconds.
constexpr auto kRipBound = 180s;

struct Child {
  pid_t pid = -1;
  std::filesystem::path errorLog;
};

class RipperProcessTest : public RipperQueueTest {
 protected:
  void SetUp() override
  {
    RipperQueueTest::SetUp();
    bin_ = std::filesystem::path(getenv("HOME")) / "bin";
    std::filesystem::create_directories(bin_);
    std::filesystem::copy_file(SONABELLE_RIPPER_PROGRAM, bin_ / "sonabelle-ripper");
    std::filesystem::copy_file(SONABELLE_MAIN_APPLICATION_STUB, bin_ / "sonabelle");
    InstallNotesHooks();
  }

  void TearDown() override
  {
    for (Child& child : children_) {
      if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
      }
    }
    RipperQueueTest::TearDown();
  }

  // Starts a program of the bin folder with this process's environment,
  // less the display unless kept; its standard error goes to a file.
  Child& Start(const std::string& program, const std::vector<std::string>& arguments = {}, bool keepDisplay = false)
  {
    Child child;
    child.errorLog = bin_ / (program + "-" + std::to_string(children_.size()) + ".log");
    const std::string path = (bin_ / program).string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const bool display = std::strncmp(*variable, "DISPLAY=", 8) == 0 || std::strncmp(*variable, "WAYLAND_DISPLAY=", 16) == 0;
      if (keepDisplay || !display) {
        environment.push_back(*variable);
      }
    }
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, child.errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << program;
    children_.push_back(child);
    return children_.back();
  }

  Child& StartMainApplication(bool heartbeat = true)
  {
    return heartbeat ? Start("sonabelle") : Start("sonabelle", {"quiet"});
  }

  // The exit status, or nothing when the child did not end within the bound
  // or did not exit normally. `whileRunning` is called every 20 ms.
  template <typename Watch>
  static std::optional<int> WaitForExit(Child& child, Watch whileRunning)
  {
    const auto end = std::chrono::steady_clock::now() + kRipBound;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.pid = -1;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
      }
      whileRunning();
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  static std::optional<int> WaitForExit(Child& child)
  {
    return WaitForExit(child, [] {});
  }

  static std::string ErrorLog(const Child& child)
  {
    std::ifstream in(child.errorLog);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A mono 16 kHz WAVE of harmonic tones (fundamental, start, duration),
  // each with four partials; 16-bit samples, or 24-bit ones of the same
  // level.
  std::string MakeToneWave(const std::string& name, const std::vector<std::array<double, 3>>& tones,
                           int32_t bits = 16) const
  {
    double seconds = 0.0;
    for (const auto& tone : tones) seconds = std::max(seconds, tone[1] + tone[2]);
    testsignal::Signal signal = testsignal::MakeSignal(16000.0, seconds + 0.3);
    for (const auto& [fundamental, start, duration] : tones) {
      testsignal::Tone tone;
      tone.fundamental = fundamental;
      tone.harmonics = testsignal::Harmonics({6000.0, 3000.0, 1500.0, 750.0});
      tone.start = start;
      tone.duration = duration;
      tone.attack = 0.01;
      tone.release = 0.03;
      testsignal::AddTone(signal, tone);
    }
    const std::filesystem::path path = SharedFile("files") / (name + ".wav");
    std::filesystem::create_directories(path.parent_path());
    enginetest::EngineInput input = enginetest::InputFromSignal(signal, 16);
    if (bits == 24) {
      input.bits = 24;
      for (int32_t& sample : input.samples) sample *= 256;
    }
    enginetest::WriteWaveFile(path, input);
    return path.string();
  }

  static RipperEntry EntryAt(size_t index)
  {
    const RipperQueue queue = ReadQueue();
    return index < queue.entries.size() ? queue.entries[index] : RipperEntry{};
  }

  // True when the queue file, if there is one, starts with the commit marker.
  bool QueueFileCommitted() const
  {
    std::ifstream in(QueueFile(), std::ios::binary);
    if (!in) return true;
    unsigned char marker[4] = {};
    in.read(reinterpret_cast<char*>(marker), 4);
    return in.gcount() == 4 && marker[0] == 0x67 && marker[1] == 0x45 && marker[2] == 0x23 && marker[3] == 0x01;
  }

  std::filesystem::path bin_;
  std::deque<Child> children_;  // references to its children stay valid
};

}  // namespace ripper_process_test
