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
#include "headless_host.h"
#include "host/headless.h"

namespace kordex::bench {

struct HeadlessStore {
  host::VirtualTickSource ticks;
  host::EmptySlotBus bus{ticks};
  HeadlessHost headless{ticks, bus, "kordex-headless"};
  host::Host& host = headless.host;
  job::SetupState setup;
  buffer::BufferStore store{setup, host};

  // The memory buffer, cut down to `memory_bytes` when that is smaller.
  explicit HeadlessStore(std::uint32_t memory_bytes = 512 * 1024) {
    store.allocate_memory_block();
    store.bind_cache_pages();
    if (memory_bytes < setup.buffer_sizes[0]) setup.buffer_sizes[0] = memory_bytes;
    store.set_buffer_end(setup.buffer_sizes[0] - 1);
  }
  ~HeadlessStore() { store.close_disk_buffer(); }
  HeadlessStore(const HeadlessStore&) = delete;
  HeadlessStore& operator=(const HeadlessStore&) = delete;

  // Moves the buffer to C:\BUFF.TMP, 4 MB with the free space said here.
  void use_disk() {
    headless.use_scratch_drive();
    if (store.open_disk_buffer(1, true, [](const buffer::DiskBufferProgress&) {}).result ==
        buffer::DiskBufferOutcome::Result::failed) {
      std::abort();
    }
    setup.buffer_structure = 1;
    store.set_buffer_end(setup.buffer_sizes[1] - 1);
  }
};

}  // namespace kordex::bench
