// The host half of the test rig: an in-memory screen, a scripted keyboard,
// virtual time, a port recorder and a temporary start-up directory, with the
// exit seam caught and the screen readable cell by cell. Every subsystem's
// tests build the parts they test over it; the whole program's rig
// (support/rig.h) adds the program.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/start_key_keyboard.h"

namespace kordex::test {

// Thrown when the program waits for a key that the script does not hold.
struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A queue of key events. A typed-ahead event is waiting from the start (a
// "pending" key); an arriving one comes during the next wait for a key (or
// after a few empty polls of a polling loop). A signal can arrive the same
// way. A wait, or a polling loop, with nothing left fails the test.
class ScriptedKeyboard final : public host::Keyboard {
 public:
  explicit ScriptedKeyboard(host::Signals& signals) : signals_(signals) {}

  // Typed ahead, one event per character.
  void type(std::string_view text);
  void type_key(host::KeyEvent key);
  // Arriving during the next wait.
  void arrive(std::string_view text);
  void arrive_key(host::KeyEvent key);
  void arrive_signal(int signal_number);

  [[nodiscard]] bool empty() const { return events_.empty(); }
  [[nodiscard]] int waits() const { return waits_; }

  bool key_ready() override;
  host::KeyEvent peek_key() override;
  host::KeyEvent take_key() override;
  void wait_for_key() override;

  // Empty polls before an arriving event comes to a polling loop, and empty
  // polls after which a loop with nothing left to come fails.
  static constexpr int polls_before_arrival = 16;
  static constexpr int max_empty_polls = 200000;

 private:
  struct Event {
    host::KeyEvent key;
    bool arrived = false;
    int signal_number = 0;
  };
  void release_head();

  host::Signals& signals_;
  std::deque<Event> events_;
  int empty_polls_ = 0;
  int waits_ = 0;
};

// A display that is the screen model itself.
class MemoryDisplay final : public host::Display {
 public:
  host::DisplayProbe answer{true, 80, 25, true, {}};
  bool taken_over = false;
  bool monochrome = false;
  int bells = 0;
  int flushes = 0;

  host::DisplayProbe probe() override { return answer; }
  // What take_over answers: empty, or why the terminal cannot be used.
  std::string take_over_problem;
  std::string take_over(bool mono) override {
    if (!take_over_problem.empty()) return take_over_problem;
    taken_over = true;
    monochrome = mono;
    return {};
  }
  // Called at every bell and every flush before a long job (at every flush
  // with moments_at_every_flush), for tests that follow what a window shows
  // on its way.
  std::function<void()> on_moment;
  bool moments_at_every_flush = false;

  void flush(bool now) override {
    ++flushes;
    if ((now || moments_at_every_flush) && on_moment) on_moment();
  }
  void bell() override {
    ++bells;
    if (on_moment) on_moment();
  }
  void restore() override { taken_over = false; }
};

// Child programs that are not run: each request is recorded, and the answer
// is `result` (or what `on_run` makes of the request, seeing the screen as it
// was handed over).
class ScriptedProcesses final : public host::Processes {
 public:
  std::vector<host::ChildProgram> runs;
  host::ChildResult result{host::ChildStart::started, 0};
  std::function<host::ChildResult(const host::ChildProgram&)> on_run;

  host::ChildResult run(const host::ChildProgram& program) override {
    runs.push_back(program);
    return on_run ? on_run(program) : result;
  }
};

// Printers that are not real: each LPT is ready or not as set, and what was
// printed on it, over every printout, is kept; `closes` counts the printouts
// ended.
class ScriptedPrinters final : public host::Printers {
 public:
  std::array<bool, host::printer_count> ready{true, true, true};
  std::array<std::string, host::printer_count> printed;
  std::array<int, host::printer_count> opens{};
  std::array<int, host::printer_count> closes{};
  // Called at every write, with the LPT number: a test can press a key in
  // the middle of a printout.
  std::function<void(int)> on_write;

  std::unique_ptr<host::PrinterStream> open_ready(int number) override;
};

// Key events for the cursor and function keys.
host::KeyEvent extended_key(std::uint8_t scan);
host::KeyEvent ascii_key(char ch);

class HostRig {
  // Made first: the drive table maps C: to it.
  std::filesystem::path dir_;

 public:
  HostRig();
  ~HostRig();
  HostRig(const HostRig&) = delete;
  HostRig& operator=(const HostRig&) = delete;

  // The start-up directory (drive C:).
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  void write_file(const std::string& name, std::string_view content) const;
  [[nodiscard]] std::optional<std::string> read_file(const std::string& name) const;
  [[nodiscard]] bool file_exists(const std::string& name) const;

  // Runs `body` and returns the status it ended with, or nullopt when it
  // returned normally.
  template <typename F>
  std::optional<int> exit_status_of(F&& body) {
    try {
      body();
    } catch (const host::ProgramExit& end) {
      return end.status;
    }
    return std::nullopt;
  }

  // The screen.
  [[nodiscard]] std::string text(int row, int column, int length) const;
  [[nodiscard]] std::string row_text(int row) const;  // trailing blanks cut
  [[nodiscard]] std::uint8_t attr(int row, int column) const;
  [[nodiscard]] std::uint8_t ch(int row, int column) const;
  [[nodiscard]] int beeps() const { return display.bells; }

  host::TextScreen screen;
  MemoryDisplay display;
  host::Signals signals;
  ScriptedKeyboard keyboard{signals};
  host::VirtualTickSource ticks;
  host::DriveTable drives;
  host::ExitSeam exit_seam;
  // Every card access is recorded; until a card answers, reads give FFh.
  host::PortRecorder bus{ticks};
  // The keyboard the program reads: the script, through the start key of a
  // simulated card once there is one (support/rig.h).
  host::StartKeyKeyboard keys{keyboard, {}};
  std::ostringstream out;
  ScriptedProcesses processes;
  ScriptedPrinters printers;
  host::Host host;
};

}  // namespace kordex::test
