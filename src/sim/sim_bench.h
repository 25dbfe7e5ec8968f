// The bench around the simulated card: it puts in the sockets the chips that
// the simulator directory says they hold, with their faults, and changes them
// only while the sockets are unpowered, at their next power-up, as an
// operator would. The sockets set to "auto" hold the chip of the device the
// program has selected.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/host.h"
#include "sim/bench_setup.h"
#include "sim/chip_image.h"
#include "sim/sim_card.h"
#include "sim/sim_directory.h"

namespace kordex::sim {

class SimBench final : public host::BenchOperator {
 public:
  // `setup` as read from `directory` (it gives the card's base and variant).
  SimBench(SimDirectory directory, BenchSetup setup);

  [[nodiscard]] const BenchSetup& setup() const { return setup_; }
  [[nodiscard]] SimSettings card_settings() const { return {.base = setup_.base, .variant = setup_.variant}; }

  // Puts the chips in `card`'s sockets now, and again at every power-up,
  // and gives it the start key of kordex sim press.
  void attach(SimCard& card);
  void device_selected(std::string_view manufacturer, std::string_view device) override;
  [[nodiscard]] std::optional<DeviceRef> selected() const { return selected_; }

  // What went wrong while putting chips in (one line each, naming the file
  // and the socket), for standard error at exit.
  [[nodiscard]] const std::vector<std::string>& problems() const { return problems_; }

 private:
  struct Installed {
    bool done = false;
    std::optional<DeviceRef> device;
    std::optional<FileIdentity> file;
    SocketSetup setup;
  };

  // Reads the setup again and changes the chips that differ from it.
  void refresh();
  void install(int socket);
  void note(std::string problem);

  SimDirectory directory_;
  catalogue::DeviceCatalogue catalogue_;
  BenchSetup setup_;
  std::optional<DeviceRef> selected_;
  SimCard* card_ = nullptr;
  std::array<Installed, bench_sockets> installed_{};
  std::vector<std::string> problems_;
};

}  // namespace kordex::sim
