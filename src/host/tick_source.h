// The BIOS time-of-day tick counter, the unit of every delay of the program.
//
// One read of the counter is one delay unit. 18.2 ticks make a second (one
// tick is 54 925 us). Two clocks provide it: real time, where a read lasts at
// least 1 us of the monotonic clock, and virtual time, where every read, every
// card port access and every bus settling pause advances a virtual clock by
// exactly 1 us and no real time passes.
//
// The tick source also plays the part of interrupt 1Ch: a read (or, in
// virtual time, any advance of the clock) that crosses a tick boundary calls
// the installed tick handler once per boundary crossed, on the main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace kordex::host {

inline constexpr std::uint64_t tick_length_us = 54925;

using TickHandler = std::function<void()>;

class TickSource {
 public:
  virtual ~TickSource() = default;

  // One delay unit: reads the tick counter (BIOS interrupt 1Ah, function 0).
  virtual std::uint32_t read_tick() = 0;
  // One ISA bus access or settling pause: 1 us of virtual time; in real time
  // the access itself takes that long and nothing more happens.
  virtual void bus_access() = 0;
  // Waits `units` delay units. Real time may sleep for most of a long wait
  // (never for a short one); the units spent and the ticks crossed stay as
  // if every unit had been read.
  virtual void wait_units(std::uint32_t units) = 0;
  // A calibrated wait of `units` delay units that stands for `nominal_us`
  // microseconds. Virtual time waits the units, as wait_units. Real time
  // waits on the monotonic clock until at least `nominal_us` have passed:
  // a count of reads would run short by the table's rounding, and by a
  // calibration that was preempted, and a program pulse that runs short
  // under-programs the chip. Preemption only ever makes it longer.
  virtual void wait_at_least(std::uint64_t nominal_us, std::uint32_t units) = 0;
  // The shared clock in microseconds since the source was made.
  [[nodiscard]] virtual std::uint64_t now_us() const = 0;
  // How many times calibration counts the reads in one tick (keeping the
  // largest): a preempted count is only ever too small.
  [[nodiscard]] virtual int calibration_rounds() const = 0;
  [[nodiscard]] virtual bool is_virtual() const = 0;

  // Interrupt 1Ch. An empty handler is the BIOS's own (does nothing).
  void set_tick_handler(TickHandler handler) { handler_ = std::move(handler); }
  [[nodiscard]] const TickHandler& tick_handler() const { return handler_; }

 protected:
  // Calls the handler once for each boundary between `last_tick_` and `tick`.
  void deliver_ticks(std::uint64_t tick);
  std::uint64_t last_tick_ = 0;

 private:
  TickHandler handler_;
  bool in_handler_ = false;
};

// Virtual time: deterministic, instant. Every test and most benchmarks use it.
class VirtualTickSource final : public TickSource {
 public:
  std::uint32_t read_tick() override;
  void bus_access() override { advance_us(1); }
  void wait_units(std::uint32_t units) override {
    reads_ += units;
    advance_us(units);
  }
  void wait_at_least(std::uint64_t /*nominal_us*/, std::uint32_t units) override { wait_units(units); }
  [[nodiscard]] std::uint64_t now_us() const override { return clock_us_; }
  [[nodiscard]] int calibration_rounds() const override { return 1; }
  [[nodiscard]] bool is_virtual() const override { return true; }

  // The clock moved on by `us`; the ticks crossed go to the handler. Most
  // advances cross none, and cost one comparison with the next boundary.
  void advance_us(std::uint64_t us) {
    clock_us_ += us;
    if (clock_us_ >= next_tick_us_) cross_ticks();
  }
  // Total reads of the tick counter so far (tests count delay units with it).
  [[nodiscard]] std::uint64_t reads() const { return reads_; }

 private:
  // The ticks up to the clock delivered, and the next boundary after the
  // last tick delivered (a handler that moves the clock may take it further).
  void cross_ticks();
  std::uint64_t clock_us_ = 0;
  std::uint64_t reads_ = 0;
  std::uint64_t next_tick_us_ = tick_length_us;
};

// Real time on the monotonic clock.
class RealTickSource final : public TickSource {
 public:
  RealTickSource();
  std::uint32_t read_tick() override;
  void bus_access() override {}
  void wait_units(std::uint32_t units) override;
  void wait_at_least(std::uint64_t nominal_us, std::uint32_t units) override;
  [[nodiscard]] std::uint64_t now_us() const override;
  [[nodiscard]] int calibration_rounds() const override { return 3; }
  [[nodiscard]] bool is_virtual() const override { return false; }

 private:
  [[nodiscard]] std::int64_t now_ns() const;
  // Sleeps until `until_ns` on the monotonic clock, and takes the ticks
  // crossed meanwhile.
  void sleep_until(std::int64_t until_ns);
  std::int64_t start_ns_ = 0;
  std::int64_t last_read_ns_ = 0;
};

}  // namespace kordex::host
