#include "buffer/buffer_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kordex::buffer {
namespace {

// Splits an address into page and offset: 0x12345 is offset 0x345 of the page at 0x12000.
constexpr std::uint32_t page_mask = 0x0FFF;
constexpr std::uint32_t kib = 1024;

// "BUFF.TMP" in the root of drive C: (structure 1) to F: (structure 4).
char drive_of(int structure) { return static_cast<char>('C' + structure - 1); }

std::size_t created_slot(int structure) { return static_cast<std::size_t>(structure - 1); }

}  // namespace

const char* structure_name(int structure) {
  static constexpr const char* names[structure_count] = {"PC MEMORY  ", "C:\\BUFF.TMP", "D:\\BUFF.TMP",
                                                         "E:\\BUFF.TMP", "F:\\BUFF.TMP"};
  return structure >= 0 && structure < structure_count ? names[structure] : "";
}

// Closes the file only; writing the frames back is the work of close_disk_buffer().
BufferStore::~BufferStore() {
  if (disk_buffer_file_ != nullptr) (void)std::fclose(disk_buffer_file_);
}

// Takes the largest block the host will give, halving from 512 KB to 32 KB.
void BufferStore::allocate_memory_block() {
  close_window();
  for (std::uint32_t size : {512 * kib, 256 * kib, 128 * kib, 64 * kib, 32 * kib}) {
    memory_block_ = host_.allocate_block(size);
    if (memory_block_) {
      setup_.buffer_sizes[0] = size;
      memory_size_ = size;
      return;
    }
  }
  // Not even 32 KB: take 16 KB if it is there, and leave the memory
  // structure unusable (buffer_end 0) so that the operator moves to a disk
  // file.
  memory_block_ = host_.allocate_block(16 * kib);
  memory_size_ = memory_block_ ? 16 * kib : 0;
  setup_.buffer_sizes[0] = 1;
}

void BufferStore::bind_cache_pages() {
  close_window();
  cache_pages_ = std::make_unique<std::array<std::uint8_t, cache_page_size * cache_page_count>>();
  frames_ = cache_pages_->data();
}

void BufferStore::set_buffer_end(std::uint32_t end) {
  close_window();
  setup_.buffer_end = end;
}

// Returns null for an address outside the buffer; otherwise the window covers that address
// afterwards.
std::uint8_t* BufferStore::find(std::uint32_t address) {
  if (setup_.buffer_structure == 0) {
    // With no block memory_size_ is 0 and every address is turned away here, so the subtraction of
    // 1 below cannot wrap.
    if (address > setup_.buffer_end || address >= memory_size_) return nullptr;
    window_ = memory_block_.get();
    window_base_ = 0;
    window_size_ = std::min(setup_.buffer_end, memory_size_ - 1) + 1;
    return window_ + address;
  }
  for (std::size_t k = 0; k < cache_page_count; ++k) {
    // Unsigned on purpose: an address below the page base wraps to a huge offset, so one
    // comparison checks both ends.
    const std::uint32_t offset = address - page_base_[k];
    if (offset < cache_page_size) {
      window_ = frames_ + k * cache_page_size;
      window_base_ = page_base_[k];
      window_size_ = static_cast<std::uint32_t>(cache_page_size);
      return window_ + offset;
    }
  }
  const int k = page_in(address);  // makes the loaded frame the window
  return k < 0 ? nullptr : window_ + (address & page_mask);
}

std::uint8_t BufferStore::read_slow(std::uint32_t address) {
  const std::uint8_t* at = find(address);
  return at == nullptr ? 0 : *at;
}

// Copies as much as the window holds at a time. Outside it, one byte goes through read_slow(),
// which opens the window there, so the next turn can copy the rest in bulk. Addresses outside the
// buffer read as 0.
void BufferStore::read_buffer_bytes(std::uint32_t address, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto at = static_cast<std::uint32_t>(address + done);
    const std::uint32_t offset = at - window_base_;
    if (offset < window_size_) {
      // What the window holds, up to the top of the 32-bit address space.
      const std::uint64_t to_wrap = (std::uint64_t{1} << 32) - at;
      // The last limit stops a copy at the top of the address space: from 0xFFFFFFFE at most 2
      // bytes are taken, and the next turn goes on at address 0.
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>({window_size_ - offset, out.size() - done, to_wrap}));
      std::memcpy(out.data() + done, window_ + offset, n);
      done += n;
    } else {
      out[done++] = read_slow(at);
    }
  }
}

void BufferStore::write_slow(std::uint32_t address, std::uint8_t value) {
  if (std::uint8_t* at = find(address)) *at = value;
}

// Loads the page into the next frame in turn and returns its slot, or -1 beyond the buffer end.
// Changes are written back first, since the frame's old page would otherwise be lost.
int BufferStore::page_in(std::uint32_t address) {
  if (address > setup_.buffer_end) return -1;
  if (setup_.buffer_modified != 0) {
    flush_cache_pages();
    setup_.buffer_modified = 0;
  }
  // Round robin over four slots: after 3 comes 0.
  cache_slot_ = static_cast<std::int16_t>((cache_slot_ + 1) & 3);
  const auto slot = static_cast<std::size_t>(cache_slot_);
  page_base_[slot] = address & ~page_mask;
  std::uint8_t* frame = frames_ + slot * cache_page_size;
  std::size_t got = 0;
  if (disk_buffer_file_ != nullptr &&
      std::fseek(disk_buffer_file_, static_cast<long>(page_base_[slot]), SEEK_SET) == 0) {
    got = std::fread(frame, 1, cache_page_size, disk_buffer_file_);
  }
  // A short read must not leave the previous page's bytes in the frame.
  std::fill(frame + got, frame + cache_page_size, std::uint8_t{0});
  window_ = frame;
  window_base_ = page_base_[slot];
  window_size_ = static_cast<std::uint32_t>(cache_page_size);
  return cache_slot_;
}

void BufferStore::flush_cache_pages() {
  if (disk_buffer_file_ == nullptr) return;
  for (std::size_t k = 0; k < cache_page_count; ++k) {
    // The seek is needed even for neighbouring pages: C requires one between reading and writing
    // the same stream.
    if (std::fseek(disk_buffer_file_, static_cast<long>(page_base_[k]), SEEK_SET) != 0) continue;
    (void)std::fwrite(frames_ + k * cache_page_size, 1, cache_page_size, disk_buffer_file_);
  }
  (void)std::fflush(disk_buffer_file_);
}

void BufferStore::clear_modified_flag() {
  if (setup_.buffer_structure >= 1 && setup_.buffer_structure <= 4 && setup_.buffer_modified != 0) {
    flush_cache_pages();
  }
  setup_.buffer_modified = 0;
}

// Drives count from 1 for A, so 3 asks for C. 0xFFFFFFFF is kept for a failed query, which is why
// larger amounts are capped one below it.
std::uint32_t BufferStore::disk_free_bytes(int drive) {
  const auto free = host_.drives.free_bytes(static_cast<char>('A' + drive - 1));
  if (!free) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*free, 0xFFFFFFFE));
}

void BufferStore::close_disk_buffer() {
  close_window();
  if (setup_.buffer_structure < 1 || setup_.buffer_structure > 4) return;
  flush_cache_pages();
  if (disk_buffer_file_ != nullptr) (void)std::fclose(disk_buffer_file_);
  disk_buffer_file_ = nullptr;
}

namespace {

// The disk buffer file, kordex's own: opened without following a link at
// its name, so that a link planted there is never written through.
std::FILE* reopen_own_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "r+b");
  if (file == nullptr) ::close(fd);
  return file;
}

// A new disk buffer file: a regular file of the name (one left by an
// earlier run) is removed first; anything else there is not touched, and
// `refused` says what it is.
std::FILE* make_own_file(const std::filesystem::path& path, std::string& refused) {
  struct stat found {};
  if (::lstat(path.c_str(), &found) == 0) {
    if (!S_ISREG(found.st_mode)) {
      refused = S_ISLNK(found.st_mode) ? "is a symbolic link" : "is not a regular file";
      return nullptr;
    }
    if (::unlink(path.c_str()) != 0) return nullptr;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

DiskBufferOutcome BufferStore::open_disk_buffer(int structure, bool interactive,
                                                const DiskBufferProgressFn& progress) {
  using Result = DiskBufferOutcome::Result;
  using Stage = DiskBufferProgress::Stage;
  host_.safe_point();
  close_window();
  const bool from_disk = setup_.buffer_structure >= 1 && setup_.buffer_structure <= 4;
  if (interactive && from_disk) close_disk_buffer();
  const auto path = host_.drives.resolve(drive_of(structure), "\\", "BUFF.TMP");

  // The way out of every failure: the structure in use before stays in use.
  const auto fail = [&](const char* line) {
    if (interactive && from_disk) {
      const auto current = host_.drives.resolve(drive_of(setup_.buffer_structure), "\\", "BUFF.TMP");
      if (current) disk_buffer_file_ = reopen_own_file(*current);
    }
    return DiskBufferOutcome{Result::failed, line};
  };
  const auto set_first_pages = [&] {
    for (std::size_t k = 0; k < cache_page_count; ++k)
      page_base_[k] = static_cast<std::uint32_t>(k * cache_page_size);
  };

  if (interactive && setup_.disk_file_created[created_slot(structure)] == 1) {
    std::FILE* file = path ? reopen_own_file(*path) : nullptr;
    if (file == nullptr) return fail(file_cannot_open_line);
    const std::size_t got = std::fread(frames_, 1, cache_page_size * cache_page_count, file);
    std::fill(frames_ + got, frames_ + cache_page_size * cache_page_count, std::uint8_t{0});
    set_first_pages();
    disk_buffer_file_ = file;
    return {Result::existed, nullptr};
  }

  progress({Stage::looking, 0, 0});
  const std::uint32_t free = disk_free_bytes(structure + 2);
  if (free == 0xFFFFFFFF) return fail(disk_error_line);
  if (free < 128 * kib - 1) return fail(file_cannot_open_line);
  std::uint32_t size = 128 * kib;
  for (std::uint32_t candidate : {4096 * kib, 2048 * kib, 1024 * kib, 512 * kib, 256 * kib}) {
    if (free >= candidate - 1) {
      size = candidate;
      break;
    }
  }
  const std::uint32_t blocks = size / static_cast<std::uint32_t>(cache_page_size);
  setup_.buffer_sizes[static_cast<std::size_t>(structure)] = size;

  progress({Stage::sized, 0, blocks});
  std::string refused;
  std::FILE* file = path ? make_own_file(*path, refused) : nullptr;
  if (file == nullptr) {
    DiskBufferOutcome failed = fail(file_cannot_open_line);
    if (!refused.empty()) failed.detail = std::string(1, drive_of(structure)) + ":\\BUFF.TMP " + refused;
    return failed;
  }
  // Every block is checked: a disk that fills up while the file is made must
  // not end in " Ok !" with a file shorter than its size.
  static constexpr std::array<std::uint8_t, cache_page_size> zeros{};
  bool written = true;
  for (std::uint32_t i = 0; i < blocks && written; ++i) {
    written = std::fwrite(zeros.data(), 1, zeros.size(), file) == zeros.size();
    if (written) progress({Stage::block_written, i, blocks});
  }
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    return fail(file_cannot_open_line);
  }
  file = reopen_own_file(*path);
  if (file == nullptr) return fail(file_cannot_open_line);
  disk_buffer_file_ = file;
  setup_.disk_file_created[created_slot(structure)] = 1;
  setup_.buffer_modified = 0;
  std::fill(frames_, frames_ + cache_page_size * cache_page_count, std::uint8_t{0});
  set_first_pages();
  return {Result::made, nullptr};
}

// Removes the files marked as created and leaves the other drives alone. Errors go into ec, so a
// file that cannot be removed does not stop the exit.
void BufferStore::delete_created_files() {
  for (int structure = 1; structure <= 4; ++structure) {
    if (setup_.disk_file_created[created_slot(structure)] != 1) continue;
    if (const auto path = host_.drives.resolve(drive_of(structure), "\\", "BUFF.TMP")) {
      std::error_code ec;
      std::filesystem::remove(*path, ec);
    }
  }
}

}  // namespace kordex::buffer
