/*
 * Stands in for the machine around the program: a keyboard fed from a queue, printers that collect
 * text in strings, and a temporary directory used as the drive root. Tests queue events first; the
 * program's polls, waits and reads then move through that queue, and a script that runs out throws
 * ScriptExhausted instead of hanging. The screen readers at the end turn cells back into strings
 * for a test to compare.
 */
#include "support/host_rig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

namespace kordex::test {
namespace fs = std::filesystem;

namespace {

// US-layout scan codes of the printable keys, for typed characters.
std::uint8_t scan_code_of(char c) {
  static constexpr std::string_view rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr std::uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2B};
  static constexpr std::string_view shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                                 "|ZXCVBNM<>?"};
  // A key's code is its row's first code plus its position, and both shift states share it: 'd' is
  // at 2 in the third row, so 0x1E + 2 = 0x20, and 'D' gives the same.
  for (int r = 0; r < 4; ++r) {
    auto at = rows[r].find(c);
    if (at == std::string_view::npos) at = shifted[r].find(c);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(starts[r] + at);
  }
  switch (c) {
    case ' ':
      return 0x39;
    case '\r':
      return 0x1C;
    // Line feed is Ctrl-J, so it carries the code of the J key (0x1E + 6); '\x03' below likewise
    // has that of C.
    case '\n':
      return 0x24;
    case '\x1b':
      return 0x01;
    case '\b':
      return 0x0E;
    case '\t':
      return 0x0F;
    case '\x03':
      return 0x2E;
    default:
      return 0;
  }
}

fs::path make_temp_dir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path dir = base / ("kordex-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    // create_directory returns false for a name already present, so the loop draws another number;
    // other failures throw.
    if (fs::create_directory(dir)) return dir;
  }
}

}  // namespace

namespace {

class ScriptedPrinterStream final : public host::PrinterStream {
 public:
  ScriptedPrinterStream(ScriptedPrinters& printers, int number) : printers_(printers), number_(number) {}
  // A printout counts as closed when its stream is destroyed, so the ScriptedPrinters must outlive
  // each stream.
  ~ScriptedPrinterStream() override { ++printers_.closes[static_cast<std::size_t>(number_ - 1)]; }
  ScriptedPrinterStream(const ScriptedPrinterStream&) = delete;
  ScriptedPrinterStream& operator=(const ScriptedPrinterStream&) = delete;
  void write(std::string_view bytes) override {
    printers_.printed[static_cast<std::size_t>(number_ - 1)] += bytes;
    // Runs after the bytes are stored, so the callback already sees them in `printed`.
    if (printers_.on_write) printers_.on_write(number_);
  }

 private:
  ScriptedPrinters& printers_;
  int number_;
};

}  // namespace

std::unique_ptr<host::PrinterStream> ScriptedPrinters::open_ready(int number) {
  if (number < 1 || number > host::printer_count) return nullptr;
  const auto i = static_cast<std::size_t>(number - 1);
  if (!ready[i]) return nullptr;
  // Counted only once the port is known to be ready; a refused open leaves the count alone.
  ++opens[i];
  return std::make_unique<ScriptedPrinterStream>(*this, number);
}

host::KeyEvent extended_key(std::uint8_t scan) { return {0, scan}; }

host::KeyEvent ascii_key(char ch) { return {static_cast<std::uint8_t>(ch), scan_code_of(ch)}; }

void ScriptedKeyboard::type(std::string_view text) {
  for (char c : text) type_key(ascii_key(c));
}

void ScriptedKeyboard::type_key(host::KeyEvent key) { events_.push_back({key, true, 0}); }

void ScriptedKeyboard::arrive(std::string_view text) {
  for (char c : text) arrive_key(ascii_key(c));
}

void ScriptedKeyboard::arrive_key(host::KeyEvent key) { events_.push_back({key, false, 0}); }

void ScriptedKeyboard::arrive_signal(int signal_number) { events_.push_back({{}, false, signal_number}); }

// Needs a non-empty queue. A key stays at the head, now readable, until take_key; a signal is
// raised and removed at once, leaving no key behind.
void ScriptedKeyboard::release_head() {
  empty_polls_ = 0;
  Event& head = events_.front();
  if (head.signal_number != 0) {
    signals_.raise(head.signal_number);
    events_.pop_front();
  } else {
    head.arrived = true;
  }
}

// Only the head counts, so a typed key queued behind an arriving one stays hidden until that one
// is taken. An arriving head is released on the 16th empty poll.
bool ScriptedKeyboard::key_ready() {
  if (!events_.empty() && events_.front().arrived) return true;
  if (events_.empty()) {
    if (++empty_polls_ > max_empty_polls) {
      throw ScriptExhausted("a polling loop went on with no key left in the script");
    }
    return false;
  }
  if (++empty_polls_ >= polls_before_arrival) release_head();
  // Looked at afresh because a released signal has left the queue: the new head may be a typed
  // key, an arriving one that needs 16 more polls, or nothing.
  return !events_.empty() && events_.front().arrived;
}

host::KeyEvent ScriptedKeyboard::peek_key() {
  if (events_.empty() || !events_.front().arrived) throw ScriptExhausted("peek_key with no key waiting");
  return events_.front().key;
}

host::KeyEvent ScriptedKeyboard::take_key() {
  const host::KeyEvent key = peek_key();
  events_.pop_front();
  empty_polls_ = 0;
  return key;
}

void ScriptedKeyboard::wait_for_key() {
  ++waits_;
  if (!events_.empty() && events_.front().arrived) return;
  if (events_.empty()) throw ScriptExhausted("the program waited for a key with none left in the script");
  // Releases one event only, so a wait ended by a signal can return with no key ready.
  release_head();
}

// `dir_` must exist before `drives` is built from it. The host is given `keys`, not `keyboard`, so
// each read passes through the start-key layer.
HostRig::HostRig()
    : dir_(make_temp_dir()), drives(host::DriveTable::standard(dir_)), host{screen,       display, keys,
                                                                            ticks,        signals, drives,
                                                                            exit_seam,    bus,     out,
                                                                            std::nullopt, {}} {
  host.processes = &processes;
  host.printers = &printers;
}

HostRig::~HostRig() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void HostRig::write_file(const std::string& name, std::string_view content) const {
  std::ofstream file(dir_ / name, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::optional<std::string> HostRig::read_file(const std::string& name) const {
  std::ifstream file(dir_ / name, std::ios::binary);
  // Nullopt means the file could not be opened; an empty file gives an empty string.
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool HostRig::file_exists(const std::string& name) const { return fs::exists(dir_ / name); }

std::string HostRig::text(int row, int column, int length) const {
  std::string s;
  // Stops at the right edge, so ten characters asked for two columns before it give two.
  for (int i = 0; i < length && column + i < host::screen_columns; ++i)
    s.push_back(static_cast<char>(ch(row, column + i)));
  return s;
}

std::string HostRig::row_text(int row) const {
  std::string s = text(row, 0, host::screen_columns);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::uint8_t HostRig::attr(int row, int column) const { return screen.at(row, column).attr; }

std::uint8_t HostRig::ch(int row, int column) const { return screen.at(row, column).ch; }

}  // namespace kordex::test
