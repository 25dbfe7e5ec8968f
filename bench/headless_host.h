// A host with no screen and no keyboard, for benchmarks and fuzz targets,
// on the clock and the card it is given: drive C:, once asked for, is a
// scratch directory of its own (8 MB free, as far as the program can tell),
// removed at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "host/headless.h"
#include "host/host.h"

namespace kordex::bench {

struct HeadlessHost {
  HeadlessHost(host::TickSource& ticks, host::PortBus& bus, const std::string& name)
      : dir(std::filesystem::temp_directory_path() /
            (name + "-" + std::to_string(getpid()) + "-" + std::to_string(next_id()++))),
        host{screen, display, keyboard, ticks, signals, drives, exit_seam, bus, out, std::nullopt, {}} {}
  ~HeadlessHost() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // C: is the scratch directory, made now.
  void use_scratch_drive() {
    std::filesystem::create_directories(dir);
    drives = host::DriveTable::standard(dir);
    drives.free_space = [](const std::filesystem::path&) -> std::uint64_t { return 8ULL << 20; };
  }

  static int& next_id() {
    static int id = 0;
    return id;
  }

  std::filesystem::path dir;
  host::TextScreen screen;
  host::NoDisplay display;
  host::NoKeyboard keyboard;
  host::Signals signals;
  host::DriveTable drives;
  host::ExitSeam exit_seam;
  std::ostringstream out;
  host::Host host;
};

}  // namespace kordex::bench
