// Calibrated busy waits. Every wait of the program, from the shortest program
// pulse to the beeps, is counted in delay units (reads of the BIOS tick
// counter); calibration at start-up finds how many units make a millisecond.
#pragma once

#include <cstdint>
#include <functional>

#include "host/tick_source.h"

namespace kordex::job {

// Counts of delay units per nominal duration. The built-in values hold until
// calibration replaces them.
struct DelayTable {
  std::uint16_t delay_10ms = 86;
  std::uint16_t delay_1ms = 9;
  std::uint16_t delay_500us = 5;
  std::uint16_t delay_200us = 3;
  std::uint16_t delay_100us = 2;
  std::uint16_t delay_50us = 1;
  friend bool operator==(const DelayTable&, const DelayTable&) = default;
};

class Delays {
 public:
  explicit Delays(host::TickSource& ticks) : ticks_(ticks) {}

  DelayTable table;
  // The reads counted in one tick by the last calibration (largest round).
  std::uint16_t calibration_reads = 0;

  // Fills the table from a count of reads in one 55 ms tick.
  void calibrate_delays();
  // Busy-waits count - 1 delay units; a count of 1 (or 0) reads nothing.
  void delay_units(std::uint32_t count) {
    if (count > 1) ticks_.wait_units(count - 1);
  }
  // The named waits: their table counts in virtual time; on real time at
  // least their nominal length, never shorter.
  void delay_10ms() { delay_at_least(10000, table.delay_10ms); }
  void delay_1ms() { delay_at_least(1000, table.delay_1ms); }
  void delay_500us() { delay_at_least(500, table.delay_500us); }
  void delay_200us() { delay_at_least(200, table.delay_200us); }
  void delay_100us() { delay_at_least(100, table.delay_100us); }
  void delay_50us() { delay_at_least(50, table.delay_50us); }
  static void delay_none() {}
  // n times delay_1ms; nothing for n <= 0. A wait of 10 ms or more shows the
  // screen first and may sleep through most of its length in real time.
  void delay_ms(int n);

  // Called before a wait of 10 ms or more (the screen is shown there).
  std::function<void()> on_long_wait;

 private:
  void delay_at_least(std::uint64_t nominal_us, std::uint32_t count) {
    ticks_.wait_at_least(nominal_us, count > 1 ? count - 1 : 0);
  }

  host::TickSource& ticks_;
};

// The table that a count of `reads_per_tick` reads in one tick gives.
DelayTable delay_table_for(std::uint16_t reads_per_tick);

}  // namespace kordex::job
