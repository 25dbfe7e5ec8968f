// kordex: builds the host objects from the command line, then runs the
// program on them.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/programmer.h"
#include "catalogue/device_list.h"
#include "host/host.h"
#include "host/io_port_bus.h"
#include "host/options.h"
#include "host/terminal.h"

namespace fs = std::filesystem;
using namespace kordex;

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const host::ParsedOptions parsed = host::parse_options(args);
  if (!parsed.error.empty()) {
    std::cerr << parsed.error << '\n';
    return 2;
  }
  const host::Options& options = parsed.options;
  if (options.help) {
    std::cout << host::usage_text();
    return 0;
  }
  if (options.version) {
    std::cout << "kordex " << KORDEX_VERSION << '\n';
    return 0;
  }
  if (options.list_devices) {
    catalogue::list_devices(catalogue::DeviceCatalogue{}, std::cout);
    return 0;
  }
  // The real card: the ports are asked for before anything of the run, and
  // root is given up at once, before any file is looked at or written.
  if (options.card == host::CardKind::ports) {
    std::string failure = host::acquire_card_ports();
    if (failure.empty()) failure = host::drop_privileges();
    if (!failure.empty()) {
      std::cerr << failure << '\n';
      return 2;
    }
  }

  std::error_code ec;
  const fs::path start_dir = fs::current_path(ec);
  host::DriveTable drives = host::DriveTable::standard(ec ? fs::path("/") : start_dir);
  for (const auto& [letter, dir] : options.drives) drives.map(letter, dir);
  if (const auto where = drives.locate(start_dir)) {
    drives.select_drive(where->drive);
    drives.change_directory(where->directory);
  }

  host::TextScreen screen;
  host::ProcessSignals signals;
  host::Terminal terminal(screen, signals);
  std::unique_ptr<host::TickSource> ticks;
  if (options.sim_speed == host::SimSpeed::virtual_time) {
    ticks = std::make_unique<host::VirtualTickSource>();
  } else {
    ticks = std::make_unique<host::RealTickSource>();
  }
  host::ExitSeam exit_seam;
  // The card: the real one on the I/O ports, or an empty slot until the
  // simulated card answers.
  host::EmptySlotBus empty_slot(*ticks);
  host::IoPortBus card_ports(*ticks);
  host::PortBus& bus =
      options.card == host::CardKind::ports ? static_cast<host::PortBus&>(card_ports) : empty_slot;
  host::Host host{screen,    terminal, terminal,  *ticks,       signals, drives,
                  exit_seam, bus,      std::cout, std::nullopt, {}};
  if (options.memory_kb) host.memory_cap_bytes = *options.memory_kb * 1024U;

  int status = 0;
  try {
    app::Programmer programmer(host, options.words);
    programmer.run();
  } catch (const host::ProgramExit& end) {
    status = end.status;
  } catch (const std::exception& failure) {
    terminal.restore();
    std::cerr << "kordex: internal error: " << failure.what() << '\n';
    return 70;
  }
  terminal.restore();
  for (const std::string& line : exit_seam.deferred_error_lines()) std::cerr << line << '\n';
  return status;
}
