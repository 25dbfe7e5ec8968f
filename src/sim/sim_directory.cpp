/*
 * Maps the bench of the simulated card onto files below one directory, path_, which is the only
 * state a SimDirectory holds. Small files and chip images are read through read_text, which bounds
 * their size, and written through replace_file. Success comes back as an empty string or a filled
 * optional, failure as a line of text or nullopt. The methods that save the setup and the
 * selection do not make the directory, so create() comes first. Loading and saving the setup take
 * no lock either: a caller that changes it holds lock_setup() across both.
 */
#include "sim/sim_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/quoted.h"
#include "host/state_directory.h"

namespace kordex::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* setup_file = "bench";
constexpr const char* selected_file = "selected";
constexpr const char* lock_file = "card.lock";
// Apart from card.lock, so that the setup can be changed while a running kordex holds the card.
constexpr const char* setup_lock_file = "bench.lock";
constexpr const char* start_key_file = "start-key";
constexpr const char* card_state_file = "card";
// The selection file holds one device name.
constexpr std::size_t selected_limit = 4096;
constexpr std::uint8_t erased = 0xFF;

// Sockets count from 0 in the code and from 1 on disk: socket 0 gives "socket1", socket 3 gives
// "socket4".
std::string socket_stem(int socket) { return "socket" + std::to_string(socket + 1); }

std::string shown(const fs::path& path) { return host::printable(path.string()); }

// A file of the directory, read whole when it is a regular file of at most
// `limit` bytes, without ever waiting (a FIFO put in its place is refused,
// not read). Empty when there is none.
std::optional<std::string> read_text(const fs::path& path, std::size_t limit, std::string& error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before fstat could
  // turn it away. The type is checked on the open descriptor, so what was checked is also what is
  // read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is no error, and callers cannot tell it from an empty one.
    if (errno == ENOENT) return std::string();
    error = shown(path) + ": cannot read: " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = shown(path) + ": not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  // At most one byte more than the limit is read, whatever size the file
  // gives: enough to know it is too large.
  std::string text;
  // The smaller of the two sizes is reserved, so a huge file costs no more memory than the limit
  // allows.
  text.reserve(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
  char chunk[4096];
  while (text.size() <= limit) {
    // With a limit of 4096, the first read asks for 4096 bytes and the next for 1. If that one
    // byte arrives, the text holds 4097, the loop ends and the file is refused below.
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit + 1 - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = shown(path) + ": cannot read: " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.size() > limit) {
    error = shown(path) + ": larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  return text;
}

std::string write_text(const fs::path& path, const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return replace_file(path, {bytes, text.size()});
}

}  // namespace

fs::path default_sim_directory() {
  const fs::path state = host::kordex_state_directory();
  // An empty path stays empty instead of becoming a relative "sim" in the working directory;
  // check() then reports it.
  return state.empty() ? state : state / "sim";
}

std::string SimDirectory::check(bool must_exist) const {
  if (path_.empty())
    return "no simulator directory: neither XDG_STATE_HOME nor HOME is set (give --sim-dir=DIR)";
  struct stat st {};
  // stat follows symbolic links, so a link to a directory passes.
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return must_exist ? "simulator directory " + shown(path_) + ": does not exist" : "";
    return "simulator directory " + shown(path_) + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "simulator directory " + shown(path_) + ": not a directory";
  return {};
}

std::string SimDirectory::create() const {
  // Checked first so that an empty path or a plain file in the way gets its own message. A
  // directory that already exists is no error for create_directories.
  if (std::string why = check(false); !why.empty()) return why;
  std::error_code ec;
  fs::create_directories(path_, ec);
  if (ec) return "simulator directory " + shown(path_) + ": cannot create: " + ec.message();
  return {};
}

std::optional<BenchSetup> SimDirectory::load_setup(const catalogue::DeviceCatalogue& catalogue,
                                                   std::string& error) const {
  if (error = check(false); !error.empty()) return std::nullopt;
  const fs::path file = path_ / setup_file;
  const auto text = read_text(file, bench_setup_limit, error);
  if (!text) {
    // The reason from read_text already names the file; the one from the parser does not, so the
    // path is added there.
    error = "bench setup " + error;
    return std::nullopt;
  }
  std::string why;
  auto setup = parse_bench_setup(catalogue, *text, why);
  if (!setup) error = "bench setup " + shown(file) + ", " + why;
  return setup;
}

std::string SimDirectory::save_setup(const catalogue::DeviceCatalogue& catalogue,
                                     const BenchSetup& setup) const {
  std::string why = write_text(path_ / setup_file, format_bench_setup(catalogue, setup));
  return why.empty() ? why : "bench setup " + why;
}

// Every failure ends as "no selection": the read error is dropped, and an empty or missing file
// has no colon. The name is split at its first colon, so later ones stay in the second part.
std::optional<DeviceRef> SimDirectory::selected_device(const catalogue::DeviceCatalogue& catalogue) const {
  std::string error;
  const auto text = read_text(path_ / selected_file, selected_limit, error);
  if (!text) return std::nullopt;
  std::string_view name = *text;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.remove_suffix(1);
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return find_device(catalogue, name.substr(0, colon), name.substr(colon + 1));
}

std::string SimDirectory::save_selected_device(const catalogue::DeviceCatalogue& catalogue,
                                               DeviceRef device) const {
  std::string why = write_text(path_ / selected_file, device_name(catalogue, device) + "\n");
  return why.empty() ? why : "device selection " + why;
}

fs::path SimDirectory::image_path(const catalogue::DeviceCatalogue& catalogue, int socket,
                                  const SocketSetup& holds, DeviceRef device) const {
  if (holds.holds == SocketSetup::Holds::auto_chip)
    return path_ / (socket_stem(socket) + "-auto") / image_file_name(catalogue, device);
  // The device plays no part in this path: whichever named device the socket holds, its cells are
  // in the same file.
  return path_ / (socket_stem(socket) + ".bin");
}

std::optional<ChipImage> SimDirectory::open_image(const fs::path& image, std::size_t size,
                                                  std::string& error) const {
  if (!identity_of(image)) {
    // A full-sized blank is written before mapping, since map_file is given the size the chip
    // needs.
    const std::vector<std::uint8_t> blank(size, erased);
    if (std::string why = write_image(image, blank); !why.empty()) {
      error = why;
      return std::nullopt;
    }
  }
  auto mapped = ChipImage::map_file(image, size, error);
  if (!mapped) error = "chip image " + error;
  return mapped;
}

std::optional<std::vector<std::uint8_t>> SimDirectory::read_image(const fs::path& image, std::size_t size,
                                                                  std::string& error) const {
  std::error_code ec;
  // Asking for the size first lets the message give the real figure: a 4096-byte file for a
  // 2048-byte chip is reported as 4096, where read_text would only say it is too large. A failure
  // here, such as a missing file, is left to read_text.
  if (const auto on_disk = fs::file_size(image, ec); !ec && on_disk != size) {
    error = "chip image " + shown(image) + ": holds " + std::to_string(on_disk) + " bytes, not the chip's " +
            std::to_string(size);
    return std::nullopt;
  }
  const auto text = read_text(image, size, error);
  if (!text) {
    error = "chip image " + error;
    return std::nullopt;
  }
  std::vector<std::uint8_t> cells(size, erased);
  if (text->empty()) return cells;  // no image yet: a blank chip
  // The file can change between the size query and the read, so the length is checked again; the
  // copy below relies on it being exact.
  if (text->size() != size) {
    error = "chip image " + shown(image) + ": holds " + std::to_string(text->size()) +
            " bytes, not the chip's " + std::to_string(size);
    return std::nullopt;
  }
  std::memcpy(cells.data(), text->data(), size);
  return cells;
}

std::string SimDirectory::write_image(const fs::path& image, std::span<const std::uint8_t> cells) const {
  std::error_code ec;
  // The folder of an auto socket is first made here, when one of its chips is written.
  fs::create_directories(image.parent_path(), ec);
  if (ec) return "chip image " + shown(image) + ": cannot write: " + ec.message();
  std::string why = replace_file(image, cells);
  return why.empty() ? why : "chip image " + why;
}

std::string SimDirectory::discard_chips(int socket) const {
  // Both forms go, whatever the socket holds now; for socket 0 these are socket1.bin and
  // socket1-auto. remove_all takes a missing path as success. The first failure stops the loop, so
  // the second form may remain.
  for (const fs::path& chips :
       {path_ / (socket_stem(socket) + ".bin"), path_ / (socket_stem(socket) + "-auto")}) {
    std::error_code ec;
    fs::remove_all(chips, ec);
    if (ec) return "chip image " + shown(chips) + ": cannot remove: " + ec.message();
  }
  return {};
}

std::optional<CardStateFile> SimDirectory::open_card_state(std::string& error) const {
  return CardStateFile::open(card_state_path(), error);
}

std::filesystem::path SimDirectory::card_state_path() const { return path_ / card_state_file; }

std::optional<StartKeyChannel> SimDirectory::open_start_key(std::string& error) const {
  return StartKeyChannel::open(path_ / start_key_file, error);
}

SimDirectory::Lock::~Lock() {
  // Closing the descriptor is what releases the lock; -1 marks a Lock that was moved from.
  if (fd_ >= 0) ::close(fd_);
}

SimDirectory::Lock& SimDirectory::Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the other is taken over. The self-check keeps an
    // object from closing its own descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {

// With `wait` false, a lock held elsewhere is refused at once, using the `in_use` text; with
// `wait` true the call blocks until the lock is free and `in_use` is not used.
std::optional<SimDirectory::Lock> lock_file_in(const fs::path& lock, bool wait, const std::string& in_use,
                                               host::LockRefusal& refusal) {
  std::string why;
  const int fd = host::open_lock_file(lock, why);
  if (fd < 0) {
    refusal = {false, std::move(why)};
    return std::nullopt;
  }
  if (!wait) {
    if (!host::lock_exclusively(fd, lock, in_use, refusal)) return std::nullopt;
    return SimDirectory::Lock(fd);
  }
  int done = 0;
  // A signal can interrupt the wait, which is then simply started again.
  while ((done = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (done != 0) {
    // The false says that the lock failed, not that another run holds it.
    refusal = {false, "lock file " + shown(lock) + ": cannot lock: " + std::strerror(errno)};
    ::close(fd);
    return std::nullopt;
  }
  return SimDirectory::Lock(fd);
}

}  // namespace

std::optional<SimDirectory::Lock> SimDirectory::take_card(host::LockRefusal& refusal) const {
  return lock_file_in(path_ / lock_file, false,
                      "the simulated card in " + shown(path_) + " is in use by another kordex", refusal);
}

std::optional<SimDirectory::Lock> SimDirectory::lock_setup(std::string& error) const {
  host::LockRefusal refusal;
  auto lock = lock_file_in(path_ / setup_lock_file, true, {}, refusal);
  // Waiting leaves no "in use" outcome, so only the refusal's text is passed on.
  if (!lock) error = refusal.line;
  return lock;
}

}  // namespace kordex::sim
