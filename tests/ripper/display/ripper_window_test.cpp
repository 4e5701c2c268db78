// The Ripper program with a display: its window's title carries the
// percentage while it rips, and the program ends when the queue is done.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <set>
#include <string>

#include "../ripper_process_fixture.h"

namespace {

using ripper_process_test::Child;
using ripper_process_test::RipperProcessTest;

// Windows come and go while the tree is walked: a request about one that
// has just gone fails, and the walk passes over it.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The names of every window on the display.
std::set<std::string> WindowNames(Display* display)
{
  std::set<std::string> names;
  std::vector<Window> pending{DefaultRootWindow(display)};
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
      names.insert(name);
      XFree(name);
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
      pending.insert(pending.end(), children, children + count);
      if (children != nullptr) XFree(children);
    }
  }
  return names;
}

TEST_F(RipperProcessTest, TheWindowTitleShowsTheProgressUntilTheQueueIsDone)
{
  const auto previousHandler = XSetErrorHandler(IgnoreXError);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string wave = MakeToneWave("windowed", {{{220.0, 0.1, 1.0}, {330.0, 1.2, 1.0}}});
  WriteQueue({Entry(wave, RipPath("windowed"))});
  StartMainApplication();
  Child& ripper = Start("sonabelle-ripper", {}, true);

  std::set<std::string> titles;
  const std::optional<int> status = WaitForExit(ripper, [&] {
    for (const std::string& name : WindowNames(display)) {
      if (name.rfind("Sonabelle Ripper", 0) == 0) titles.insert(name);
    }
  });
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  ASSERT_EQ(status, 0) << ErrorLog(ripper);
  EXPECT_EQ(EntryAt(0).state, kRipStateRipped);
  bool percentage = false;
  for (const std::string& title : titles) {
    percentage = percentage || (title.size() > 19 && title.rfind("Sonabelle Ripper - ", 0) == 0 && title.back() == '%');
  }
  EXPECT_TRUE(percentage) << "titles seen: " << titles.size();
}

}  // namespace
