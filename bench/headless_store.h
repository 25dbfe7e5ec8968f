// A buffer store on a host of its own with no screen, for benchmarks and
// fuzz targets: the memory buffer, or a disk buffer on drive C: mapped to a
// scratch directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "buffer/buffer_store.h"
#include "host/headless.h"

namespace kordex::bench {

struct HeadlessStore {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("kordex-headless-" + std::to_string(getpid()) + "-" + std::to_string(next_id()++));
  host::TextScreen screen;
  host::NoDisplay display;
  host::NoKeyboard keyboard;
  host::VirtualTickSource ticks;
  host::Signals signals;
  host::DriveTable drives;
  host::ExitSeam exit_seam;
  host::EmptySlotBus bus{ticks};
  std::ostringstream out;
  host::Host host{screen, display, keyboard, ticks, signals, drives, exit_seam, bus, out, std::nullopt, {}};
  job::SetupState setup;
  buffer::BufferStore store{setup, host};

  // The memory buffer, cut down to `memory_bytes` when that is smaller.
  explicit HeadlessStore(std::uint32_t memory_bytes = 512 * 1024) {
    store.allocate_memory_block();
    store.bind_cache_pages();
    if (memory_bytes < setup.buffer_sizes[0]) setup.buffer_sizes[0] = memory_bytes;
    store.set_buffer_end(setup.buffer_sizes[0] - 1);
  }
  ~HeadlessStore() {
    store.close_disk_buffer();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  HeadlessStore(const HeadlessStore&) = delete;
  HeadlessStore& operator=(const HeadlessStore&) = delete;

  static int& next_id() {
    static int id = 0;
    return id;
  }

  // Moves the buffer to C:\BUFF.TMP, 4 MB with the free space said here.
  void use_disk() {
    std::filesystem::create_directories(dir);
    drives = host::DriveTable::standard(dir);
    drives.free_space = [](const std::filesystem::path&) -> std::uint64_t { return 8ULL << 20; };
    if (store.open_disk_buffer(1, true, [](const buffer::DiskBufferProgress&) {}).result ==
        buffer::DiskBufferOutcome::Result::failed) {
      std::abort();
    }
    setup.buffer_structure = 1;
    store.set_buffer_end(setup.buffer_sizes[1] - 1);
  }
};

}  // namespace kordex::bench
