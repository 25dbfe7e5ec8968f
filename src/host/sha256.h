// SHA-256 of a file or of bytes given a run at a time (OpenSSL's EVP), as
// 64 lower-case hexadecimal digits: what a recipe locks its file with and
// what the production record keeps of each socket's share of the buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kordex::host {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::span<const std::uint8_t> bytes);
  // The digest of everything added; the object then starts afresh.
  [[nodiscard]] std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);
// The digest of a file's contents; none when it cannot be read.
[[nodiscard]] std::optional<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace kordex::host
