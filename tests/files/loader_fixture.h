// A memory buffer store for the loader tests, with a buffer end of the
// test's choosing, every byte preset to a sentinel so that a stray write
// shows, and record builders that work the checksums out from the bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_source.h"
#include "support/parts.h"

namespace kordex::files::test {

inline constexpr std::uint8_t sentinel = 0xA5;

// Bytes expected at buffer addresses; every other address keeps the
// sentinel.
using Image = std::map<std::uint32_t, std::vector<std::uint8_t>>;

class LoaderFixture : public ::testing::Test {
 protected:
  kordex::test::HostRig rig;
  kordex::test::StoreParts parts{rig};
  job::SetupState& setup = parts.setup;
  buffer::BufferStore& store = parts.buffer;

  void SetUp() override {
    store.allocate_memory_block();
    store.bind_cache_pages();
    use_buffer_end(0xFFFF);
  }
  // The memory buffer cut down to addresses 0 to `end`, all of them set to
  // the sentinel.
  void use_buffer_end(std::uint32_t end) {
    setup.buffer_sizes[0] = end + 1;
    store.set_buffer_end(end);
    for (std::uint64_t a = 0; a <= end; ++a) store.write_buffer_byte(static_cast<std::uint32_t>(a), sentinel);
  }
  // Addresses where the buffer differs from the sentinel image with
  // `expected` laid over it; empty when it matches.
  [[nodiscard]] std::string differences(const Image& expected) {
    std::vector<std::uint8_t> want(std::size_t{setup.buffer_end} + 1, sentinel);
    for (const auto& [at, bytes] : expected) {
      for (std::size_t i = 0; i < bytes.size(); ++i) want.at(at + i) = bytes[i];
    }
    std::string report;
    int shown = 0;
    for (std::uint32_t a = 0; a < want.size(); ++a) {
      const std::uint8_t got = store.read_buffer_byte(a);
      if (got != want[a] && shown++ < 8) {
        char line[64];
        std::snprintf(line, sizeof line, "[%06X] %02X, expected %02X\n", a, got, want[a]);
        report += line;
      }
    }
    return report;
  }
};

// Hands out a prefix of its bytes and then fails, as a disk can midway.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string_view bytes, std::size_t good_bytes) : bytes_(bytes.substr(0, good_bytes)) {}
  Chunk read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, into.data());
    at_ += n;
    return {n, at_ == bytes_.size()};
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A test name from a case's description: its letters and digits.
inline std::string test_name(const char* description) {
  std::string name;
  for (const char* p = description; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

inline MemorySource memory(std::string_view text) {
  return MemorySource({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    s += two;
  }
  return s;
}

// An Intel HEX record with its count and a right checksum, and a line end.
inline std::string intel(std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()),
                                  static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                                  type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  return ":" + hex_bytes(bytes) + "\r\n";
}

// An S record of type '0' to '9' with `address_bytes` address bytes.
inline std::string srec(char type, std::uint32_t address, int address_bytes,
                        const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(address_bytes + data.size() + 1)};
  for (int i = address_bytes - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  return std::string("S") + type + hex_bytes(bytes) + "\n";
}

}  // namespace kordex::files::test
