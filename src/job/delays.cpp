#include "job/delays.h"

#include <algorithm>

namespace kordex::job {

DelayTable delay_table_for(std::uint16_t reads_per_tick) {
  DelayTable t;
  // 55 ms is one BIOS tick; the arithmetic is 16-bit and unsigned.
  const auto u = static_cast<std::uint16_t>(static_cast<std::uint16_t>(reads_per_tick + 1) / 55);
  if (u == 0) return t;
  t.delay_1ms = u;
  // The 10 ms count saturates where u x 10 does not fit 16 bits.
  t.delay_10ms = static_cast<std::uint16_t>(std::min<std::uint32_t>(u * 10U, 0xFFFF));
  // Stop at the first quotient that is 0: it and the entries after it keep
  // their built-in counts.
  if (u / 2 == 0) return t;
  t.delay_500us = static_cast<std::uint16_t>(u / 2);
  if (u / 5 == 0) return t;
  t.delay_200us = static_cast<std::uint16_t>(u / 5);
  if (u / 10 == 0) return t;
  t.delay_100us = static_cast<std::uint16_t>(u / 10 + 1);
  if (u / 20 == 0) return t;
  t.delay_50us = static_cast<std::uint16_t>(u / 20);
  return t;
}

void Delays::calibrate_delays() {
  // Start at a tick edge: read until the value changes, and remember it.
  const std::uint32_t first = ticks_.read_tick();
  std::uint32_t remembered = ticks_.read_tick();
  while (remembered == first) remembered = ticks_.read_tick();
  std::uint16_t best = 0;
  for (int round = 0; round < ticks_.calibration_rounds(); ++round) {
    // Count the reads that still return the remembered value. The read that
    // ends a count is the next tick's edge, where the next round starts.
    std::uint16_t n = 0;
    std::uint32_t now = ticks_.read_tick();
    for (; now == remembered; now = ticks_.read_tick()) ++n;
    remembered = now;
    best = std::max(best, n);
  }
  calibration_reads = best;
  table = delay_table_for(best);
}

void Delays::delay_ms(int n) {
  if (n <= 0) return;
  if (n >= 10) {
    if (on_long_wait) on_long_wait();
    // The same units as n separate 1 ms waits, in one wait so that real time
    // may sleep through it.
    const std::uint32_t units =
        table.delay_1ms > 1 ? static_cast<std::uint32_t>(n) * (table.delay_1ms - 1U) : 0;
    ticks_.wait_at_least(static_cast<std::uint64_t>(n) * 1000, units);
    return;
  }
  for (int i = 0; i < n; ++i) delay_1ms();
}

}  // namespace kordex::job
