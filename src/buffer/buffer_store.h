// The data buffer: one block of conventional memory, or a disk file behind a
// cache of four 4096-byte pages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kordex::buffer {

inline constexpr std::size_t cache_page_size = 4096;
inline constexpr std::size_t cache_page_count = 4;

struct BufferStore {
  // The memory buffer, obtained at start-up and kept until exit; null when
  // no block could be had (reads give 0, writes are dropped).
  std::unique_ptr<std::uint8_t[]> memory_block;
  // The four page frames, back to back, bound to their slots at start-up.
  std::unique_ptr<std::array<std::uint8_t, cache_page_size * cache_page_count>> cache_pages;
};

}  // namespace kordex::buffer
