// The instrument reorder against a thread that holds the DocumentLock: the
// Rip's instrument list moves only once the lock is free.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "document/document_lock_hold.h"
#include "instrument_pane_fixture.h"

namespace {

using InstrumentPaneThreadTest = InstrumentPaneTest;

TEST_F(InstrumentPaneThreadTest, TheReorderWaitsForTheDocumentLock)
{
  NameSlots({0, 1, 2});
  SetRipInstruments({{0, 0}, {1, 0}, {2, 0}});
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    DocumentLockHold hold;
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  std::atomic<bool> moved{false};
  std::thread mover([&] {
    MoveInstrumentRow(0, 2, 0, false);
    moved = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(moved.load()) << "the list changed while another thread held the DocumentLock";
  release.set_value();
  mover.join();
  holder.join();
  EXPECT_EQ(RipList(), (std::vector<int32_t>{1, 2, 0}));
}

}  // namespace
