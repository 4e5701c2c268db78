#pragma once
// Reads the items of a list on helper threads ahead of one consumer that
// takes them in list order, so the consumer seldom waits for a read and no
// thread is started per item or per batch.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// read(i) gives item i's result. The helpers read items in list order, at
// most `window` past the last item taken, so what waits to be taken stays
// bounded. read(i) may run on a helper while the consumer works, so it may
// read only what the consumer leaves unchanged until it takes item i.
template <typename Result>
class OrderedReadAhead {
 public:
  OrderedReadAhead(int32_t count, int32_t window, int32_t helpers, std::function<Result(int32_t)> read)
      : read_(std::move(read)), slots_(static_cast<size_t>(std::max(count, 0))), window_(window), limit_(window)
  {
    threads_.reserve(static_cast<size_t>(std::max(helpers, 0)));
    for (int32_t h = 0; h < helpers; ++h) {
      try {
        threads_.emplace_back([this] { ReadUntilStopped(); });
      } catch (const std::system_error&) {
        break;  // the consumer reads what no helper takes
      }
    }
  }

  // Waits for the reads under way; what was not taken is dropped.
  ~OrderedReadAhead()
  {
    {
      const std::lock_guard hold(lock_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  OrderedReadAhead(const OrderedReadAhead&) = delete;
  OrderedReadAhead& operator=(const OrderedReadAhead&) = delete;

  // Item i's result, read here when no one has begun it. While a helper
  // reads it, the caller reads the next items itself instead of idling, so
  // a helper that the system holds back does not hold the caller up. Items
  // are taken in increasing order, each once; the items passed over are not
  // read any more. A read that failed before is made again here, so its
  // exception reaches the caller.
  Result Take(int32_t i)
  {
    std::unique_lock hold(lock_);
    Slot& slot = slots_[static_cast<size_t>(i)];
    next_ = std::max(next_, i + 1);
    limit_ = i + 1 + window_;
    work_.notify_all();
    if (slot.state == State::kUnread) {
      slot.state = State::kTaken;
      hold.unlock();
      return read_(i);
    }
    while (slot.state == State::kReading) {
      if (HasUnread()) {
        ReadNext(hold);
      } else {
        taken_.wait(hold);
      }
    }
    slot.state = State::kTaken;
    std::optional<Result> result = std::exchange(slot.result, std::nullopt);
    hold.unlock();
    return result ? std::move(*result) : read_(i);
  }

 private:
  enum class State { kUnread, kReading, kRead, kTaken };
  struct Slot {
    State state = State::kUnread;
    std::optional<Result> result;  // none when the read failed
  };

  bool HasUnread() const { return next_ < std::min(limit_, static_cast<int32_t>(slots_.size())); }

  // Reads the first unread item with the lock let go meanwhile.
  void ReadNext(std::unique_lock<std::mutex>& hold)
  {
    Slot& slot = slots_[static_cast<size_t>(next_)];
    const int32_t i = next_++;
    slot.state = State::kReading;
    hold.unlock();
    std::optional<Result> result;
    try {
      result.emplace(read_(i));
    } catch (...) {
      // Thrown again when the item is taken, as a read made there would.
    }
    hold.lock();
    slot.result = std::move(result);
    slot.state = State::kRead;
  }

  void ReadUntilStopped()
  {
    std::unique_lock hold(lock_);
    for (;;) {
      work_.wait(hold, [this] { return stopping_ || HasUnread(); });
      if (stopping_) return;
      ReadNext(hold);
      taken_.notify_one();
    }
  }

  const std::function<Result(int32_t)> read_;
  std::mutex lock_;
  std::condition_variable work_;   // helpers: an item to read, or the stop
  std::condition_variable taken_;  // the consumer: a read has ended
  std::vector<Slot> slots_;
  const int32_t window_;
  int32_t next_ = 0;   // the first item no one has begun
  int32_t limit_;      // helpers begin only items below it
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
