// The simulator directory: where the bench of the simulated card is kept
// between runs, so that what is set up and what is programmed is still there
// the next time, whatever ended the run.
//
//   bench              the bench setup (sim/bench_setup.h)
//   selected           the device kordex last selected, for the auto sockets
//   socketN.bin        the chip of socket N when it holds a named device
//   socketN-auto/      the chips of socket N when it holds "auto", one image
//                      per device, made blank when first used
//   card.lock          held by the kordex that drives the card
//   bench.lock         held by kordex sim while it changes the bench
//   start-key          the start key's presses from kordex sim press, which
//                      the running kordex keeps mapped (sim/start_key_channel.h)
//   card               the card's registers, switches and record of unsafe
//                      handling, mapped by the kordex that drives it and by
//                      its guardian (sim/card_state.h)
//
// The lock files are never reached through a symbolic link and must be
// regular files.
//
// Every error names the file of the directory it concerns, and what it is
// ("bench setup DIR/bench, line 3: ..."), so that it reads alone.
//
// Files are replaced in one step (a new file renamed over the old one), so a
// running kordex keeps the chip it has mapped until it looks again, at the
// next power-up of the sockets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/card_lock.h"
#include "sim/bench_setup.h"
#include "sim/card_state.h"
#include "sim/chip_image.h"
#include "sim/start_key_channel.h"

namespace kordex::sim {

// $XDG_STATE_HOME/kordex/sim, or ~/.local/state/kordex/sim; empty when
// neither variable is set.
[[nodiscard]] std::filesystem::path default_sim_directory();

class SimDirectory {
 public:
  explicit SimDirectory(std::filesystem::path path) : path_(std::move(path)) {}

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Empty when the directory can be used: it is one (or, unless
  // `must_exist`, not there yet); else the reason.
  [[nodiscard]] std::string check(bool must_exist) const;
  // Creates the directory and its parents when missing. Empty, or the reason.
  [[nodiscard]] std::string create() const;

  // The bench setup; the default one (every socket auto) when there is no
  // file yet. nullopt with `error` when the file cannot be read or is not a
  // bench setup.
  [[nodiscard]] std::optional<BenchSetup> load_setup(const catalogue::DeviceCatalogue& catalogue,
                                                     std::string& error) const;
  [[nodiscard]] std::string save_setup(const catalogue::DeviceCatalogue& catalogue,
                                       const BenchSetup& setup) const;

  // The device kordex last selected, if any (and if still in the catalogue).
  [[nodiscard]] std::optional<DeviceRef> selected_device(const catalogue::DeviceCatalogue& catalogue) const;
  [[nodiscard]] std::string save_selected_device(const catalogue::DeviceCatalogue& catalogue,
                                                 DeviceRef device) const;

  // Where the chip of `device` in socket 0 to 3 keeps its cells.
  [[nodiscard]] std::filesystem::path image_path(const catalogue::DeviceCatalogue& catalogue, int socket,
                                                 const SocketSetup& holds, DeviceRef device) const;
  // The chip's image mapped into memory; a blank one is made when there is
  // none yet.
  [[nodiscard]] std::optional<ChipImage> open_image(const std::filesystem::path& image, std::size_t size,
                                                    std::string& error) const;
  // The chip's cells as they are now (blank when there is no image yet).
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> read_image(const std::filesystem::path& image,
                                                                    std::size_t size,
                                                                    std::string& error) const;
  // Puts new cells in place of the chip's, in one step.
  [[nodiscard]] std::string write_image(const std::filesystem::path& image,
                                        std::span<const std::uint8_t> cells) const;
  // A new chip in socket 0 to 3: its image (for "auto", every image) goes.
  [[nodiscard]] std::string discard_chips(int socket) const;

  // The card's state, made (in its power-on state) when missing; and where
  // it is.
  [[nodiscard]] std::optional<CardStateFile> open_card_state(std::string& error) const;
  [[nodiscard]] std::filesystem::path card_state_path() const;

  // The start key's channel, made when missing.
  [[nodiscard]] std::optional<StartKeyChannel> open_start_key(std::string& error) const;

  // A lock on a file of the directory, held until it goes (or the process
  // ends).
  class Lock {
   public:
    explicit Lock(int fd) : fd_(fd) {}
    Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Lock& operator=(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock();

   private:
    int fd_;
  };
  // Takes the card, so that two kordex runs cannot drive one bench. nullopt
  // with `refusal` when another run has it (`held`, naming its process when
  // that can be told) or the lock file cannot be used.
  [[nodiscard]] std::optional<Lock> take_card(host::LockRefusal& refusal) const;
  // Waits for the bench setup to be free, so that two changes made at once
  // (each reading the setup and writing it back) do not lose one.
  [[nodiscard]] std::optional<Lock> lock_setup(std::string& error) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kordex::sim
