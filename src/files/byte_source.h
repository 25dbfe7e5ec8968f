// Where the record loaders take their bytes from: an open data file, or
// memory for tests, fuzzers and jobs that hold the file already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/sha256.h"

namespace kordex::files {

// What one read gave: the bytes delivered, and whether the input failed
// after them.
struct Chunk {
  std::size_t bytes = 0;
  bool failed = false;
};

// A source fills as much of `into` as it can: fewer bytes than asked only at
// the end of the input or when it fails.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Chunk read(std::span<std::uint8_t> into) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Chunk read(std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A descriptor opened by someone else (it is not closed here).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Chunk read(std::span<std::uint8_t> into) override;

 private:
  int fd_;
};

// Another source, hashed as it is read: the digest and the count are of
// exactly the bytes handed on, and finish() reads the rest of the input
// into them, so that a load that stops early (an end record, the end of
// the buffer) still gives the hash of the whole input it read once.
class HashingSource final : public ByteSource {
 public:
  explicit HashingSource(ByteSource& inner) : inner_(inner) {}
  Chunk read(std::span<std::uint8_t> into) override;
  // Reads to the end of the input; false when a read failed.
  bool finish();
  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
  // The SHA-256 of every byte read; call once, after finish().
  [[nodiscard]] std::string hex_digest() { return hash_.hex_digest(); }

 private:
  ByteSource& inner_;
  host::Sha256 hash_;
  std::uint64_t bytes_ = 0;
  bool failed_ = false;
};

// read(2) until `into` is full, the end of the file, or an error.
Chunk read_fully(int fd, std::span<std::uint8_t> into);

}  // namespace kordex::files
