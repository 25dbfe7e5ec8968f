/*
 * Computes SHA-256 through one OpenSSL digest context, kept behind a pointer so that the header
 * needs no OpenSSL. The context is started on construction and again after each digest, so add()
 * can follow either. Whole buffers and files go through a local object the same way.
 */
#include "host/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kordex::host {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  void start() const {
    if (md == nullptr || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256");
  }
};

// If start() throws here, context_ is already built and its destructor frees the context.
Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->start(); }

Sha256::~Sha256() = default;

void Sha256::add(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    std::array<char, 3> pair{};
    (void)std::snprintf(pair.data(), pair.size(), "%02x", digest[i]);
    hex += pair.data();
  }
  context_->start();
  return hex;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 sha;
  sha.add(bytes);
  return sha.hex_digest();
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 sha;
  std::array<char, 65536> block{};
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    // The last read usually falls short and fails, yet its bytes count: they are hashed before the
    // loop tests the stream.
    sha.add(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), got));
  }
  // End of file sets failbit too, so only badbit marks a read error.
  if (in.bad()) return std::nullopt;
  return sha.hex_digest();
}

}  // namespace kordex::host
