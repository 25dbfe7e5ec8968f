// The data buffer: one linear array of bytes, addresses 0 to buffer_end,
// living in a block of conventional memory or in a disk file ("C:\BUFF.TMP"
// to "F:\BUFF.TMP") behind a cache of four 4096-byte pages. Every other
// subsystem reads and writes the buffer through read_buffer_byte (or
// read_buffer_bytes, a run of them at once) and write_buffer_byte only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "host/host.h"
#include "job/setup_state.h"

namespace kordex::buffer {

inline constexpr std::size_t cache_page_size = 4096;
inline constexpr std::size_t cache_page_count = 4;
inline constexpr int structure_count = 5;

// Names of the structures, shown and (1 to 4) used as the files' paths:
// "PC MEMORY  ", "C:\BUFF.TMP" ... "F:\BUFF.TMP".
const char* structure_name(int structure);

// The lines a failed opening shows.
inline constexpr const char* disk_error_line = "   Disk   error   ";
inline constexpr const char* file_cannot_open_line = "  File can't open  ";

// How an opening of a disk buffer file ended: ready (a new file made, or
// the file made earlier in this run reopened), or failed with the line the
// window shows for it. After a failure the structure in use before stays in
// use.
struct DiskBufferOutcome {
  enum class Result : std::uint8_t { made, existed, failed };
  Result result = Result::failed;
  const char* failure_line = nullptr;  // for failed
  // For failed, when there is more to say than the window's line: the file
  // kordex would not touch ("C:\\BUFF.TMP is a symbolic link").
  std::string detail{};
};

// Where the making of a new file has got to, for its window: about to look
// at the disk, the size chosen and the file about to be made, and each
// block of it written.
struct DiskBufferProgress {
  enum class Stage : std::uint8_t { looking, sized, block_written };
  Stage stage = Stage::looking;
  std::uint32_t block = 0;   // for block_written: 0 to blocks - 1
  std::uint32_t blocks = 0;  // for sized and block_written
};
using DiskBufferProgressFn = std::function<void(const DiskBufferProgress&)>;

class BufferStore {
 public:
  BufferStore(job::SetupState& setup, host::Host& host) : setup_(setup), host_(host) {}
  ~BufferStore();
  BufferStore(const BufferStore&) = delete;
  BufferStore& operator=(const BufferStore&) = delete;

  // Start-up: the memory block by the allocation ladder (512 KB down to
  // 32 KB; else 16 KB with buffer_sizes[0] = 1), and the four page frames
  // bound to their slots.
  void allocate_memory_block();
  void bind_cache_pages();

  // The accessors, the hottest code of the program. Addresses above
  // buffer_end read 0 and are never written; every write marks the buffer
  // changed.
  //
  // A hit costs one subtract-and-compare against the window: the memory
  // block up to buffer_end, or the cache frame hit last. Since the four
  // frames always hold four different pages, at most one frame can hold an
  // address, so trying the last one first finds what the search of frames 0
  // to 3 would find. Anything else takes the search, and a miss page_in.
  [[nodiscard]] std::uint8_t read_buffer_byte(std::uint32_t address) {
    const std::uint32_t offset = address - window_base_;
    if (offset < window_size_) return window_[offset];
    return read_slow(address);
  }
  void write_buffer_byte(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t offset = address - window_base_;
    if (offset < window_size_) {
      window_[offset] = value;
    } else {
      write_slow(address, value);
    }
    setup_.mark_buffer_changed();
  }

  // The bytes from `address` on, each as read_buffer_byte gives it, copied
  // a window at a time: for the loops that scan a long range.
  void read_buffer_bytes(std::uint32_t address, std::span<std::uint8_t> out);

  // buffer_end as the job parameters derive it, from the size of the
  // structure in use. buffer_end and buffer_structure change only here and
  // through open_disk_buffer / close_disk_buffer, which the window relies on.
  void set_buffer_end(std::uint32_t end);

  // The cache-miss step; returns the frame that now holds the address, or -1
  // when the address is above buffer_end (nothing is loaded).
  int page_in(std::uint32_t address);
  void flush_cache_pages();
  // Clears buffer_modified, writing the frames back first on a disk
  // structure.
  void clear_modified_flag();

  // Opens (reopening or creating) the disk buffer file of structure 1 to 4.
  // `interactive` is the structure window's opening: it closes the file in
  // use first (and opens it again after a failure) and reopens a file made
  // earlier in this run; start-up always makes the file anew. Does not
  // change buffer_structure; the caller does when the file is ready.
  DiskBufferOutcome open_disk_buffer(int structure, bool interactive, const DiskBufferProgressFn& progress);
  // Writes back and closes the disk buffer file of a disk structure.
  void close_disk_buffer();
  // Free bytes of DOS drive 3 (C:) to 6 (F:), capped at FFFFFFFEh; all ones
  // for a drive that is not mapped.
  std::uint32_t disk_free_bytes(int drive);
  // Exit: deletes every disk buffer file created in this run.
  void delete_created_files();

  // The store's state, for tests and benchmarks.
  [[nodiscard]] const std::uint8_t* memory_block() const { return memory_block_.get(); }
  [[nodiscard]] const std::array<std::uint32_t, cache_page_count>& cache_page_base() const {
    return page_base_;
  }
  [[nodiscard]] std::int16_t cache_slot() const { return cache_slot_; }
  [[nodiscard]] bool disk_file_open() const { return disk_buffer_file_ != nullptr; }

 private:
  std::uint8_t read_slow(std::uint32_t address);
  void write_slow(std::uint32_t address, std::uint8_t value);
  // The frame or block part that holds `address`, or null (nothing to read
  // or write there); makes it the window.
  std::uint8_t* find(std::uint32_t address);
  void close_window() { window_size_ = 0; }

  job::SetupState& setup_;
  host::Host& host_;
  std::unique_ptr<std::uint8_t[]> memory_block_;
  std::uint32_t memory_size_ = 0;  // bytes of memory_block_
  // The window of the fast path: window_size_ bytes at window_ hold buffer
  // addresses window_base_ onwards.
  std::uint8_t* window_ = nullptr;
  std::uint32_t window_base_ = 0;
  std::uint32_t window_size_ = 0;
  std::unique_ptr<std::array<std::uint8_t, cache_page_size * cache_page_count>> cache_pages_;
  std::uint8_t* frames_ = nullptr;  // cache_pages_'s bytes
  // All 0 at start; opening a disk file sets 0, 4096, 8192 and 12288.
  std::array<std::uint32_t, cache_page_count> page_base_{0, 0, 0, 0};
  std::int16_t cache_slot_ = 0;
  std::FILE* disk_buffer_file_ = nullptr;
};

}  // namespace kordex::buffer
