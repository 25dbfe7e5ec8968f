/*
 * Turns clock readings into tick numbers and runs the tick handler on the calling thread. Both
 * clocks go through deliver_ticks, which remembers the last tick counted. Virtual time gets there
 * only on reaching the next boundary, real time on each read and after each sleep.
 */
#include "host/tick_source.h"

#include <ctime>

namespace kordex::host {

void TickSource::deliver_ticks(std::uint64_t tick) {
  if (tick <= last_tick_) return;
  // A handler that reads the clock comes back here: the ticks it crosses are counted without a
  // nested call, and the outer loop then skips them.
  if (in_handler_ || !handler_) {
    last_tick_ = tick;
    return;
  }
  in_handler_ = true;
  while (last_tick_ < tick) {
    ++last_tick_;
    handler_();
  }
  in_handler_ = false;
}

std::uint32_t VirtualTickSource::read_tick() {
  ++reads_;
  advance_us(1);
  return static_cast<std::uint32_t>(clock_us_ / tick_length_us);
}

void VirtualTickSource::cross_ticks() {
  deliver_ticks(clock_us_ / tick_length_us);
  // Taken from last_tick_, which the handler may have moved on: after tick 1 the next boundary is
  // 109850 us.
  next_tick_us_ = (last_tick_ + 1) * tick_length_us;
}

RealTickSource::RealTickSource() : start_ns_(now_ns()), last_read_ns_(start_ns_) {}

std::int64_t RealTickSource::now_ns() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::uint64_t RealTickSource::now_us() const {
  return static_cast<std::uint64_t>((now_ns() - start_ns_) / 1000);
}

std::uint32_t RealTickSource::read_tick() {
  std::int64_t now = now_ns();
  while (now - last_read_ns_ < 1000) now = now_ns();
  last_read_ns_ = now;
  const auto tick = static_cast<std::uint64_t>(now - start_ns_) / (tick_length_us * 1000);
  deliver_ticks(tick);
  return static_cast<std::uint32_t>(tick);
}

void RealTickSource::sleep_until(std::int64_t until_ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(until_ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(until_ns % 1'000'000'000);
  // The deadline is absolute, so a sleep cut short by a signal resumes without lengthening the
  // wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
  last_read_ns_ = now_ns();
  deliver_ticks(static_cast<std::uint64_t>(last_read_ns_ - start_ns_) / (tick_length_us * 1000));
}

// Sleep through all but the last 2 ms of a wait of 10 ms or more; the rest
// is spun, a read at a time, so the end is as exact as a short wait's.
constexpr std::uint32_t spin_tail_us = 2000;
constexpr std::uint32_t sleep_from_us = 10000;

void RealTickSource::wait_units(std::uint32_t units) {
  if (units >= sleep_from_us) {
    // For 10000 units this sleeps 8 ms, then 2000 reads of at least 1 us each follow.
    sleep_until(now_ns() + static_cast<std::int64_t>(units - spin_tail_us) * 1000);
    units = spin_tail_us;
  }
  for (std::uint32_t i = 0; i < units; ++i) read_tick();
}

void RealTickSource::wait_at_least(std::uint64_t nominal_us, std::uint32_t /*units*/) {
  const std::int64_t deadline = now_ns() + static_cast<std::int64_t>(nominal_us) * 1000;
  if (nominal_us >= sleep_from_us) sleep_until(deadline - std::int64_t{spin_tail_us} * 1000);
  while (now_ns() < deadline) read_tick();
}

}  // namespace kordex::host
