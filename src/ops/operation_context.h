// What a device operation works with: the long-lived parts of the program,
// made once by the program (or a test's rig) and lent to every operation;
// the run data and the socket address plan, made fresh at the start of each
// operation from the setup as it stands then; and the interface between an
// operation's core and whoever shows it (a window, a job without a screen, a
// test).
#pragma once

#include <array>
#include <cstdint>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "console/console.h"
#include "host/host.h"
#include "hw/card.h"
#include "hw/data_path.h"
#include "job/delays.h"
#include "job/setup_state.h"
#include "mapping/mapping.h"

namespace kordex::ops {

struct OperationContext {
  job::SetupState& setup;
  catalogue::DeviceCatalogue& catalogue;
  hw::Card& card;  // and, through it, the start key
  hw::DataPath& data_path;
  buffer::BufferStore& buffer;
  console::Console& console;  // the screen, and the keyboard with its push-back
  host::Host& host;           // ticks, signals and the safe point
  job::Delays& delays;

  // Acts on a pending SIGINT, SIGTERM or SIGHUP (the Ctrl-Break exit). Only
  // between two device addresses, never inside a pulse.
  void safe_point() const { host.safe_point(); }
};

// The run data of one operation: the device address being worked on, the
// first address that failed, the sockets that have failed so far, and each
// socket's part in the run.
struct RunData {
  std::uint32_t current_device_address = 0;
  std::uint32_t fail_address = 0;
  std::array<std::uint8_t, 4> known_failures{};
  hw::SocketRunState sockets;
};

// Made at the start of an operation: the plan copies the zone and the
// mapping as they are then, so nothing the operation shows or reads can move
// them under it.
struct OperationRun {
  explicit OperationRun(const job::SetupState& setup) : plan(setup) {}
  mapping::SocketAddressPlan plan;
  RunData data;
};

// How a core reports while it runs. `should_stop` is asked every 256 device
// addresses (the operator's ESC, a signal at the safe point); a true answer
// ends the walk there.
class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  virtual void on_reject(int socket, std::uint32_t device_address, std::uint8_t expected,
                         std::uint8_t actual) = 0;
  virtual void on_progress(std::uint32_t device_address) = 0;
  virtual bool should_stop() = 0;
};

// What a core returns: per socket whether it passed and where it first
// failed, and the program pulses given.
struct SocketOutcome {
  bool in_use = false;
  bool passed = false;
  std::uint32_t first_failing_address = 0;  // for a socket that did not pass
};

struct OperationOutcome {
  std::array<SocketOutcome, 4> sockets{};
  bool stopped = false;  // should_stop ended the walk
  std::uint32_t pulses = 0;
  [[nodiscard]] bool all_passed() const {
    for (const SocketOutcome& s : sockets) {
      if (s.in_use && !s.passed) return false;
    }
    return !stopped;
  }
};

}  // namespace kordex::ops
