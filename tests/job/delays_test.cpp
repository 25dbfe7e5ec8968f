// Calibrated delays: the table that a count of reads per tick gives, the unit
// accounting of the waits, the real-time waits that never run short, and the
// timer tick delivered at tick boundaries.
#include "job/delays.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/tick_source.h"

namespace kordex::job {
namespace {

// A tick counter that changes every `reads_per_tick + 1` reads, so that a
// calibration counts exactly `reads_per_tick` reads after an edge.
class SteppedTicks final : public host::TickSource {
 public:
  explicit SteppedTicks(std::uint32_t reads_per_tick) : period_(reads_per_tick + 1) {}
  std::uint32_t read_tick() override { return static_cast<std::uint32_t>(reads_++ / period_); }
  void bus_access() override {}
  void wait_units(std::uint32_t units) override { reads_ += units; }
  void wait_at_least(std::uint64_t /*nominal_us*/, std::uint32_t units) override { wait_units(units); }
  [[nodiscard]] std::uint64_t now_us() const override { return reads_; }
  [[nodiscard]] int calibration_rounds() const override { return 3; }
  [[nodiscard]] bool is_virtual() const override { return true; }
  std::uint64_t reads_ = 0;

 private:
  std::uint64_t period_;
};

TEST(Delays, CalibrationTable) {
  struct Case {
    std::uint32_t reads_per_tick;
    DelayTable want;
  };
  const std::vector<Case> cases = {
      // Fewer than 55 reads: the built-in table stays.
      {0, {86, 9, 5, 3, 2, 1}},
      {53, {86, 9, 5, 3, 2, 1}},
      // u = 1: 1 ms and 10 ms change, the four short entries keep theirs.
      {54, {10, 1, 5, 3, 2, 1}},
      // u = 10: 500 us = 5, 200 us = 2, 100 us = 2, 50 us keeps 1.
      {549, {100, 10, 5, 2, 2, 1}},
      // u = 4: stops at 200 us (4 / 5 = 0).
      {219, {40, 4, 2, 3, 2, 1}},
      // u = 998, about one unit a microsecond.
      {54924, {9980, 998, 499, 199, 100, 49}},
  };
  for (const Case& c : cases) {
    SteppedTicks ticks(c.reads_per_tick);
    Delays delays(ticks);
    delays.calibrate_delays();
    EXPECT_EQ(delays.table, c.want) << c.reads_per_tick << " reads a tick";
    EXPECT_EQ(delays.calibration_reads, c.reads_per_tick);
  }
}

TEST(Delays, VirtualTimeCalibratesToAboutOneUnitAMicrosecond) {
  host::VirtualTickSource ticks;
  Delays delays(ticks);
  delays.calibrate_delays();
  EXPECT_EQ(delays.table, (DelayTable{9980, 998, 499, 199, 100, 49}));
}

TEST(Delays, WaitsReadCountMinusOneUnits) {
  host::VirtualTickSource ticks;
  Delays delays(ticks);
  delays.delay_units(1);
  EXPECT_EQ(ticks.reads(), 0U);  // a count of 1 reads nothing
  delays.delay_units(5);
  EXPECT_EQ(ticks.reads(), 4U);
  delays.delay_100us();  // built-in 2
  EXPECT_EQ(ticks.reads(), 5U);
  delays.delay_ms(0);
  delays.delay_ms(-4);
  EXPECT_EQ(ticks.reads(), 5U);
  delays.delay_ms(3);  // 3 x delay_1ms (9 units, 8 reads)
  EXPECT_EQ(ticks.reads(), 29U);
  int long_waits = 0;
  delays.on_long_wait = [&] { ++long_waits; };
  delays.delay_ms(200);  // the power sequences' wait: the same units, in one go
  EXPECT_EQ(ticks.reads(), 29U + 200U * 8U);
  EXPECT_EQ(long_waits, 1);
  delays.delay_ms(9);
  EXPECT_EQ(long_waits, 1);
}

TEST(Delays, OnRealTimeNoWaitIsShorterThanItsName) {
  // A table as calibration gives it on this machine, and one as a preempted
  // calibration would leave it (every count 1): neither shortens a wait.
  struct Wait {
    void (Delays::*wait)();
    std::chrono::microseconds nominal;
  };
  const Wait waits[] = {{&Delays::delay_50us, std::chrono::microseconds(50)},
                        {&Delays::delay_100us, std::chrono::microseconds(100)},
                        {&Delays::delay_200us, std::chrono::microseconds(200)},
                        {&Delays::delay_500us, std::chrono::microseconds(500)},
                        {&Delays::delay_1ms, std::chrono::microseconds(1000)},
                        {&Delays::delay_10ms, std::chrono::microseconds(10000)}};
  host::RealTickSource ticks;
  Delays calibrated(ticks);
  calibrated.calibrate_delays();
  Delays preempted(ticks);
  preempted.table = {1, 1, 1, 1, 1, 1};
  for (Delays* delays : {&calibrated, &preempted}) {
    for (const Wait& w : waits) {
      for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        (delays->*w.wait)();
        EXPECT_GE(std::chrono::steady_clock::now() - start, w.nominal) << w.nominal.count() << " us";
      }
    }
    const auto start = std::chrono::steady_clock::now();
    delays->delay_ms(12);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(12));
  }
}

TEST(TickSource, DeliversOneTickPerBoundaryCrossed) {
  host::VirtualTickSource ticks;
  int handled = 0;
  ticks.set_tick_handler([&] { ++handled; });
  ticks.advance_us(host::tick_length_us - 2);
  ticks.read_tick();
  EXPECT_EQ(handled, 0);
  ticks.read_tick();  // reaches the first boundary
  EXPECT_EQ(handled, 1);
  ticks.wait_units(3 * host::tick_length_us);
  EXPECT_EQ(handled, 4);
  ticks.bus_access();
  ticks.set_tick_handler({});
  ticks.advance_us(host::tick_length_us);
  EXPECT_EQ(handled, 4);
}

}  // namespace
}  // namespace kordex::job
