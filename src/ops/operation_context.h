// What a device operation works with: the long-lived parts of the program,
// made once by the program (or a test's rig) and lent to every operation;
// the run data and the socket address plan, made fresh at the start of each
// operation from the setup as it stands then; and the interface between an
// operation's core and whoever shows it (a window, a job without a screen, a
// test).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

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

class OperationLog;

struct OperationContext {
  job::SetupState& setup;
  catalogue::DeviceCatalogue& catalogue;
  hw::Card& card;  // and, through it, the start key
  hw::DataPath& data_path;
  buffer::BufferStore& buffer;
  console::Console& console;  // the screen, and the keyboard with its push-back
  host::Host& host;           // ticks, signals and the safe point
  job::Delays& delays;
  // Where each operation is recorded; none: nowhere.
  OperationLog* log = nullptr;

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

// How a core reports while it runs, and how it is stopped.
class OperationObserver {
 public:
  virtual ~OperationObserver() = default;
  // A socket taken out of the run at `device_address`: the byte it should
  // hold and the one it read back last.
  virtual void on_reject(int socket, std::uint32_t device_address, std::uint8_t expected,
                         std::uint8_t actual) = 0;
  // Between two device addresses (never inside a pulse): the address about
  // to be worked on.
  virtual void on_progress(std::uint32_t device_address) = 0;
  // Asked every 256 device addresses: true ends the walk there (the
  // operator's ESC).
  virtual bool should_stop() = 0;
  // The timer-tick handler a programming run installs for its duration,
  // showing the address being worked on (the live COUNTER); none for a run
  // without a screen.
  virtual host::TickHandler address_display(const std::uint32_t& /*current_device_address*/) { return {}; }
  // A socket refused by the identity check before the run's first pulse:
  // the identifier codes it read, the manufacturer code high.
  virtual void on_refused_identity(int /*socket*/, std::uint16_t /*identity*/) {}
};

// An observer that sees nothing and never stops a run.
class QuietObserver final : public OperationObserver {
 public:
  void on_reject(int, std::uint32_t, std::uint8_t, std::uint8_t) override {}
  void on_progress(std::uint32_t) override {}
  bool should_stop() override { return false; }
};

// A programming run's cells of one socket by the pulses each needed before
// it read back right; a cell that never did counts as more.
struct PulseCounts {
  std::uint64_t first_try = 0;
  std::uint64_t two_to_five = 0;
  std::uint64_t six_to_25 = 0;
  std::uint64_t more = 0;
  void count(int pulses) {
    if (pulses <= 1) {
      ++first_try;
    } else if (pulses <= 5) {
      ++two_to_five;
    } else if (pulses <= 25) {
      ++six_to_25;
    } else {
      ++more;
    }
  }
  friend bool operator==(const PulseCounts&, const PulseCounts&) = default;
};

// What a core returns: per socket whether it took part, whether it passed
// and where it first failed, and with the identity check the codes it read
// and whether it was refused by them; whether the walk was stopped; the
// program pulses given (not counting the extra pulses after a good byte).
struct SocketOutcome {
  bool in_use = false;
  bool passed = false;
  std::optional<std::uint32_t> first_failing_address;
  // The byte the socket should have taken there and the one it read back.
  std::uint8_t expected = 0;
  std::uint8_t actual = 0;
  PulseCounts pulses;  // a programming run's
  std::optional<std::uint16_t> identity;
  bool refused_identity = false;
};

struct OperationOutcome {
  std::array<SocketOutcome, 4> sockets{};
  bool stopped = false;
  std::uint64_t pulses = 0;
  // Which sockets took part and which are still taking part when the run
  // ends, from the data path's run state.
  void take_sockets(const hw::SocketRunState& state, int sockets_in_use) {
    for (std::size_t s = 0; s < sockets.size(); ++s) {
      sockets[s].in_use = s < static_cast<std::size_t>(sockets_in_use);
      sockets[s].passed = sockets[s].in_use && state.socket_active[s] != 0;
    }
  }
  [[nodiscard]] bool all_passed() const {
    for (const SocketOutcome& s : sockets) {
      if (s.in_use && !s.passed) return false;
    }
    return !stopped;
  }
};

}  // namespace kordex::ops
