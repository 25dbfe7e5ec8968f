/*
 * Keeps the card's sockets in step with the setup in the simulator directory. attach must come
 * first, since it stores the card that install uses; it fills the sockets and registers refresh to
 * run at power-up. device_selected only records and saves the choice, so a socket that follows it
 * changes at the next refresh. install compares a socket with what it last put there and leaves an
 * unchanged chip alone.
 */
#include "sim/sim_bench.h"

#include <algorithm>
#include <utility>

namespace kordex::sim {

SimBench::SimBench(SimDirectory directory, BenchSetup setup)
    : directory_(std::move(directory)),
      setup_(std::move(setup)),
      selected_(directory_.selected_device(catalogue_)) {}

void SimBench::attach(SimCard& card) {
  // The power-up callback captures this object, so the bench must stay at its address while the
  // card can still call it.
  card_ = &card;
  for (int s = 0; s < bench_sockets; ++s) install(s);
  card.on_power_up([this] { refresh(); });
  // The start key from kordex sim press; without it F12 is still the key.
  std::string error;
  if (auto channel = directory_.open_start_key(error)) {
    card.listen_to_start_key(std::move(*channel));
  } else {
    note(error + " (kordex sim press does not reach this kordex)");
  }
}

void SimBench::device_selected(std::string_view manufacturer, std::string_view device) {
  const auto found = find_device(catalogue_, manufacturer, device);
  if (!found || found == selected_) return;
  selected_ = found;
  if (std::string why = directory_.save_selected_device(catalogue_, *found); !why.empty()) note(why);
}

void SimBench::refresh() {
  std::string error;
  if (auto setup = directory_.load_setup(catalogue_, error)) {
    // The jumpers are read at start-up only: a card does not move while the
    // PC runs.
    setup->base = setup_.base;
    setup->variant = setup_.variant;
    setup_ = std::move(*setup);
  } else {
    note(error + " (the simulated card's bench is kept as it was)");
  }
  for (int s = 0; s < bench_sockets; ++s) install(s);
}

void SimBench::install(int socket) {
  const auto s = static_cast<std::size_t>(socket);
  const SocketSetup& wanted = setup_.sockets[s];
  const std::optional<DeviceRef> device = chip_device(wanted, selected_);
  std::optional<std::filesystem::path> image;
  std::optional<FileIdentity> file;
  if (device) {
    image = directory_.image_path(catalogue_, socket, wanted, *device);
    file = identity_of(*image);
  }
  Installed& now = installed_[s];
  // A failed open leaves now.file empty, so a socket that wants a chip is tried again at the next
  // power-up; a socket without a device needs no file to match.
  if (now.done && now.device == device && now.setup == wanted && (!device || (file && now.file == file)))
    return;

  now = {.done = true, .device = device, .file = std::nullopt, .setup = wanted};
  // Set before insert, which already applies the card's present inputs to the new chip under these
  // faults.
  card_->faults(socket) = wanted.faults;
  card_->start_key_held = std::any_of(setup_.sockets.begin(), setup_.sockets.end(),
                                      [](const SocketSetup& o) { return o.key_held; });
  if (!device) {
    card_->insert(socket, nullptr);
    return;
  }
  const catalogue::DeviceEntry& entry = catalogue_.device(device->manufacturer, device->type);
  std::string error;
  auto cells = directory_.open_image(*image, entry.size, error);
  if (!cells) {
    note(error + " (socket " + std::to_string(socket + 1) + " of the simulated card is left empty)");
    card_->insert(socket, nullptr);
    return;
  }
  // Taken from the opened image, not from the earlier look at the path, which may have named
  // another file or none.
  now.file = cells->file();
  card_->insert(socket, entry, std::move(*cells));
  card_->chip(socket)->set_identifier(chip_identifier(wanted, *device));
}

void SimBench::note(std::string problem) {
  // install runs again at every power-up, so a lasting problem would otherwise add the same line
  // each time.
  if (std::find(problems_.begin(), problems_.end(), problem) == problems_.end())
    problems_.push_back(std::move(problem));
}

}  // namespace kordex::sim
