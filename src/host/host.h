// The host services the program reaches, in one bundle handed to every
// subsystem that needs them. The objects themselves are made in main() from
// the command line, or by a test's rig.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>

#include "host/card_lock.h"
#include "host/display.h"
#include "host/drives.h"
#include "host/exit_seam.h"
#include "host/guardian.h"
#include "host/keyboard.h"
#include "host/output_watch.h"
#include "host/port_bus.h"
#include "host/printers.h"
#include "host/processes.h"
#include "host/signals.h"
#include "host/text_screen.h"
#include "host/tick_source.h"

namespace kordex::host {

// The Ctrl-Break vector (interrupt 23h). Empty: DOS's own handler.
using BreakHandler = std::function<void()>;

// The operator at the bench of the simulated card, told which device the
// program has selected, so that the sockets set to take any device hold a
// chip of that one (as an operator puts the right chips in). Nothing on a
// real card.
class BenchOperator {
 public:
  virtual ~BenchOperator() = default;
  virtual void device_selected(std::string_view manufacturer, std::string_view device) = 0;
};

struct Host {
  TextScreen& screen;
  Display& display;
  Keyboard& keyboard;
  TickSource& ticks;
  Signals& signals;
  DriveTable& drives;
  ExitSeam& exit;
  PortBus& bus;       // the card's I/O ports
  std::ostream& out;  // standard output: the start-up video messages go here
  // Cap on the memory buffer block (--memory); none: as much as the host has.
  std::optional<std::uint32_t> memory_cap_bytes;
  BreakHandler break_vector;
  BenchOperator* bench = nullptr;
  // Child programs (the DOS shell); none for a host that runs nothing, as a
  // benchmark's.
  Processes* processes = nullptr;
  // LPT1 to LPT3; none for a host that prints nothing.
  Printers* printers = nullptr;
  // The production record's database; empty: nothing is recorded.
  std::filesystem::path record_path{};
  // A loop that polls the card and the keyboard by turns (an operation's
  // prompt) sleeps about 1 ms a round on the simulated card, so that an idle
  // prompt does not spin the processor. The real card is polled without a
  // pause, and a test's scripted keyboard never waits.
  bool pause_polling = false;
  // The lock of the real card the program drives, moved with its I/O base;
  // none for the simulated card (its bench is locked as a whole) and in
  // tests that drive no real card.
  CardLocks* card_locks = nullptr;
  // The card's guardian, told the card's I/O base once start-up has set it
  // and at every change; none in tests and benchmarks.
  CardGuardian* guardian = nullptr;

  // Ctrl-Break or Ctrl-C seen by a DOS call: runs the installed handler,
  // which does not return. Ignored once an exit has begun.
  void ctrl_break();
  // Standard output of a job without a screen, whose closing stops the job
  // as a signal does; none for the screen program and in most tests.
  OutputWatch* output_watch = nullptr;
  // A safe point: acts on a pending SIGINT, SIGTERM or SIGHUP, or on an
  // output watched and closed, as Ctrl-Break.
  void safe_point() {
    if (signals.pending() != 0 || (output_watch != nullptr && output_watch->closed())) ctrl_break();
  }
  // One round's pause of a polling loop, when pause_polling is set.
  void polling_pause() const;
  // A block of conventional memory (zeroed), or null when it cannot be had.
  [[nodiscard]] std::unique_ptr<std::uint8_t[]> allocate_block(std::uint32_t bytes) const;
};

}  // namespace kordex::host
