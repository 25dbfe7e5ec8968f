#include "sim/sim_command.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string_view>

#include "catalogue/catalogue.h"
#include "sim/bench_setup.h"
#include "sim/sim_directory.h"

namespace kordex::sim {

namespace fs = std::filesystem;

namespace {

constexpr int status_failed = 1;
constexpr int status_usage = 2;

// What one run of the command works on.
struct Command {
  SimDirectory directory;
  catalogue::DeviceCatalogue catalogue;
  std::ostream& out;
  std::ostream& err;
};

// A failure of the bench, or bad arguments: the one line, and the status.
struct Failure {
  int status;
  std::string line;
};

Failure usage(std::string line) { return {status_usage, "kordex sim: " + std::move(line)}; }
Failure failed(std::string line) { return {status_failed, "kordex sim: " + std::move(line)}; }

std::optional<int> socket_number(std::string_view word) {
  if (auto n = parse_decimal(word, 1, bench_sockets)) return *n - 1;
  return std::nullopt;
}

// The chip a socket holds for the bench reader: its device (for auto, the
// one last selected), its image file and its size.
struct ChipFile {
  DeviceRef device;
  fs::path image;
  std::size_t size = 0;
};

std::optional<Failure> find_chip(const Command& c, const BenchSetup& setup, int socket, ChipFile& chip) {
  SocketSetup holds = setup.sockets[static_cast<std::size_t>(socket)];
  holds.missing = false;  // a chip taken out can still be read on the bench reader
  const std::string number = "socket " + std::to_string(socket + 1);
  if (holds.holds == SocketSetup::Holds::none) return failed(number + " holds no chip");
  const auto device = chip_device(holds, c.directory.selected_device(c.catalogue));
  if (!device) return failed(number + " holds auto and kordex has not selected a device yet");
  chip.device = *device;
  chip.image = c.directory.image_path(c.catalogue, socket, holds, *device);
  chip.size = c.catalogue.device(device->manufacturer, device->type).size;
  return std::nullopt;
}

// For a change of the bench: the directory made, and the setup held until
// the change is written.
std::optional<Failure> begin_change(const Command& c, std::optional<SimDirectory::Lock>& lock) {
  if (std::string why = c.directory.create(); !why.empty()) return failed(why);
  std::string error;
  lock = c.directory.lock_setup(error);
  if (!lock) return failed(error);
  return std::nullopt;
}

std::optional<Failure> load_setup(const Command& c, BenchSetup& setup) {
  std::string error;
  auto loaded = c.directory.load_setup(c.catalogue, error);
  if (!loaded) return failed(error);
  setup = *loaded;
  return std::nullopt;
}

std::optional<Failure> save_setup(const Command& c, const BenchSetup& setup) {
  if (std::string why = c.directory.create(); !why.empty()) return failed(why);
  if (std::string why = c.directory.save_setup(c.catalogue, setup); !why.empty()) return failed(why);
  return std::nullopt;
}

std::optional<Failure> write_cells(const Command& c, const ChipFile& chip,
                                   const std::vector<std::uint8_t>& cells) {
  if (std::string why = c.directory.create(); !why.empty()) return failed(why);
  if (std::string why = c.directory.write_image(chip.image, cells); !why.empty()) return failed(why);
  return std::nullopt;
}

std::optional<Failure> read_cells(const Command& c, const ChipFile& chip, std::vector<std::uint8_t>& cells) {
  std::string error;
  auto read = c.directory.read_image(chip.image, chip.size, error);
  if (!read) return failed(error);
  cells = std::move(*read);
  return std::nullopt;
}

std::optional<Failure> status(const Command& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usage("status takes no arguments");
  BenchSetup setup;
  if (auto f = load_setup(c, setup)) return f;
  const auto selected = c.directory.selected_device(c.catalogue);
  char base[8];
  (void)std::snprintf(base, sizeof base, "%03X", setup.base);
  c.out << "card: base " << base << ", variant " << setup.variant << ", in " << c.directory.path().string()
        << "\n";
  for (int s = 0; s < bench_sockets; ++s) {
    const SocketSetup& socket = setup.sockets[static_cast<std::size_t>(s)];
    c.out << "socket " << (s + 1) << ": ";
    ChipFile chip;
    switch (socket.holds) {
      case SocketSetup::Holds::none:
        c.out << "none";
        break;
      case SocketSetup::Holds::auto_chip:
        c.out << "auto";
        if (!selected) c.out << " (no device selected yet)";
        break;
      case SocketSetup::Holds::device:
        c.out << device_name(c.catalogue, socket.device);
        break;
    }
    if (socket.holds != SocketSetup::Holds::none && !find_chip(c, setup, s, chip)) {
      if (socket.holds == SocketSetup::Holds::auto_chip)
        c.out << " (" << device_name(c.catalogue, chip.device) << ")";
      c.out << ", " << chip.size << " bytes";
      std::vector<std::uint8_t> cells;
      if (auto f = read_cells(c, chip, cells)) {
        c.out << ", image unreadable";
      } else {
        const bool blank = std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == 0xFF; });
        c.out << (blank ? ", blank" : ", not blank");
      }
    }
    c.out << "; faults: " << describe_faults(socket) << "\n";
  }
  return std::nullopt;
}

std::optional<Failure> insert(const Command& c, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("insert takes a socket and a device: insert N auto|none|MFR:NAME");
  const auto socket = socket_number(args[0]);
  if (!socket) return usage("bad socket \"" + args[0] + "\" (1 to 4)");
  SocketSetup::Holds holds = SocketSetup::Holds::device;
  std::optional<DeviceRef> device;
  if (args[1] == "auto") {
    holds = SocketSetup::Holds::auto_chip;
  } else if (args[1] == "none") {
    holds = SocketSetup::Holds::none;
  } else {
    device = find_device(c.catalogue, args[1]);
    if (!device) return usage("no device \"" + args[1] + "\" in the catalogue (see kordex --list-devices)");
  }
  std::optional<SimDirectory::Lock> lock;
  if (auto f = begin_change(c, lock)) return f;
  BenchSetup setup;
  if (auto f = load_setup(c, setup)) return f;
  SocketSetup& socket_setup = setup.sockets[static_cast<std::size_t>(*socket)];
  socket_setup.holds = holds;
  if (device) socket_setup.device = *device;
  socket_setup.missing = false;
  if (auto f = save_setup(c, setup)) return f;
  if (std::string why = c.directory.discard_chips(*socket); !why.empty()) return failed(why);
  c.out << "socket " << (*socket + 1) << ": "
        << (holds == SocketSetup::Holds::none ? std::string("no chip")
            : holds == SocketSetup::Holds::auto_chip
                ? std::string("auto, new blank chips")
                : device_name(c.catalogue, *device) + ", a new blank chip")
        << "\n";
  return std::nullopt;
}

std::optional<Failure> chip_verb(const Command& c, const std::string& verb,
                                 const std::vector<std::string>& args, std::size_t count,
                                 const char* usage_line, int& socket, ChipFile& chip, BenchSetup& setup) {
  if (args.size() != count) return usage(verb + " takes " + usage_line);
  const auto number = socket_number(args[0]);
  if (!number) return usage("bad socket \"" + args[0] + "\" (1 to 4)");
  socket = *number;
  if (auto f = load_setup(c, setup)) return f;
  return find_chip(c, setup, socket, chip);
}

std::optional<Failure> erase(const Command& c, const std::vector<std::string>& args) {
  int socket = 0;
  ChipFile chip;
  BenchSetup setup;
  if (auto f = chip_verb(c, "erase", args, 1, "a socket: erase N", socket, chip, setup)) return f;
  if (auto f = write_cells(c, chip, std::vector<std::uint8_t>(chip.size, 0xFF))) return f;
  c.out << "socket " << (socket + 1) << ": " << device_name(c.catalogue, chip.device) << " erased\n";
  return std::nullopt;
}

std::optional<Failure> dump(const Command& c, const std::vector<std::string>& args) {
  int socket = 0;
  ChipFile chip;
  BenchSetup setup;
  if (auto f = chip_verb(c, "dump", args, 2, "a socket and a file: dump N FILE", socket, chip, setup))
    return f;
  std::vector<std::uint8_t> cells;
  if (auto f = read_cells(c, chip, cells)) return f;
  std::ofstream file(args[1], std::ios::binary | std::ios::trunc);
  if (file)
    file.write(reinterpret_cast<const char*>(cells.data()), static_cast<std::streamsize>(cells.size()));
  if (file) file.close();
  if (!file) return failed(args[1] + ": cannot write: " + std::strerror(errno));
  c.out << "socket " << (socket + 1) << ": " << device_name(c.catalogue, chip.device) << ", " << cells.size()
        << " bytes written to " << args[1] << "\n";
  return std::nullopt;
}

std::optional<Failure> load(const Command& c, const std::vector<std::string>& args) {
  int socket = 0;
  ChipFile chip;
  BenchSetup setup;
  if (auto f = chip_verb(c, "load", args, 2, "a socket and a file: load N FILE", socket, chip, setup))
    return f;
  std::ifstream file(args[1], std::ios::binary);
  if (!file) return failed(args[1] + ": cannot read: " + std::strerror(errno));
  std::vector<std::uint8_t> cells(chip.size, 0xFF);
  file.read(reinterpret_cast<char*>(cells.data()), static_cast<std::streamsize>(cells.size()));
  const auto got = static_cast<std::size_t>(file.gcount());
  if (file.bad()) return failed(args[1] + ": cannot read: " + std::strerror(errno));
  if (file.peek() != std::ifstream::traits_type::eof())
    return failed(args[1] + " is larger than the chip's " + std::to_string(chip.size) + " bytes");
  if (auto f = write_cells(c, chip, cells)) return f;
  c.out << "socket " << (socket + 1) << ": " << device_name(c.catalogue, chip.device) << ", " << got
        << " bytes loaded from " << args[1];
  if (got < chip.size) c.out << ", the remaining " << (chip.size - got) << " blank";
  c.out << "\n";
  return std::nullopt;
}

std::optional<Failure> fault(const Command& c, const std::vector<std::string>& args) {
  if (args.size() < 2)
    return usage("fault takes a socket and a fault: fault N KIND ... (see kordex sim --help)");
  const auto socket = socket_number(args[0]);
  if (!socket) return usage("bad socket \"" + args[0] + "\" (1 to 4)");
  if (args[1] == "dirty") {
    // Not blank: cells already programmed, written into the chip itself.
    if (args.size() != 4) return usage("fault dirty takes ADDR[-ADDR] BYTE");
    const auto cells_at = parse_address_range(args[2]);
    if (!cells_at) return usage("bad address or range \"" + args[2] + "\" (hexadecimal, FIRST-LAST)");
    const auto value = parse_hex_number(args[3]);
    if (!value || *value > 0xFF) return usage("bad byte \"" + args[3] + "\" (00 to FF)");
    std::optional<SimDirectory::Lock> lock;
    if (auto f = begin_change(c, lock)) return f;
    BenchSetup setup;
    if (auto f = load_setup(c, setup)) return f;
    ChipFile chip;
    if (auto f = find_chip(c, setup, *socket, chip)) return f;
    if (cells_at->last >= chip.size)
      return usage("address " + args[2] + " is beyond the chip's " + std::to_string(chip.size) + " bytes");
    std::vector<std::uint8_t> cells;
    if (auto f = read_cells(c, chip, cells)) return f;
    std::fill(cells.begin() + cells_at->first, cells.begin() + cells_at->last + 1,
              static_cast<std::uint8_t>(*value));
    if (auto f = write_cells(c, chip, cells)) return f;
  } else {
    const std::vector<std::string_view> words(args.begin() + 1, args.end());
    SocketSetup trial;
    if (std::string why = add_fault(trial, words); !why.empty()) return usage(why);
    std::optional<SimDirectory::Lock> lock;
    if (auto f = begin_change(c, lock)) return f;
    BenchSetup setup;
    if (auto f = load_setup(c, setup)) return f;
    SocketSetup& socket_setup = setup.sockets[static_cast<std::size_t>(*socket)];
    (void)add_fault(socket_setup, words);
    if (auto f = save_setup(c, setup)) return f;
    c.out << "socket " << (*socket + 1) << ": faults: " << describe_faults(socket_setup) << "\n";
    return std::nullopt;
  }
  c.out << "socket " << (*socket + 1) << ": cells " << args[2] << " hold " << args[3] << "\n";
  return std::nullopt;
}

std::optional<Failure> card(const Command& c, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("card takes the base address and the variant: card BASE 0|1");
  const auto base = parse_hex_number(args[0]);
  if (!base || *base < 0x200 || *base > 0x2F0 || (*base & 0x0F) != 0)
    return usage("bad base \"" + args[0] + "\" (200 to 2F0, in steps of 10)");
  const auto variant = parse_decimal(args[1], 0, 1);
  if (!variant) return usage("bad variant \"" + args[1] + "\" (0 or 1)");
  std::optional<SimDirectory::Lock> lock;
  if (auto f = begin_change(c, lock)) return f;
  BenchSetup setup;
  if (auto f = load_setup(c, setup)) return f;
  setup.base = static_cast<std::uint16_t>(*base);
  setup.variant = *variant;
  if (auto f = save_setup(c, setup)) return f;
  c.out << "card: base " << args[0] << ", variant " << *variant << " (from the next start of kordex)\n";
  return std::nullopt;
}

}  // namespace

std::string sim_usage_text() {
  return "usage: kordex sim [--sim-dir=DIR] VERB ...\n"
         "\n"
         "The bench of the simulated card. DIR is where it keeps its setup and its chips\n"
         "(default $XDG_STATE_HOME/kordex/sim, ~/.local/state/kordex/sim). A change made\n"
         "while kordex runs takes effect at the next power-up of the sockets.\n"
         "Sockets N are 1 to 4; addresses, bytes and bit masks are hexadecimal.\n"
         "\n"
         "  status                    one line per socket: its chip (auto, none or the\n"
         "                            device), the chip's size, blank or not, its faults\n"
         "  insert N DEVICE           a new blank chip: DEVICE is auto (a chip of whatever\n"
         "                            device kordex selects), none, or MFR:NAME as in\n"
         "                            kordex --list-devices, for example INTEL:27C040\n"
         "  erase N                   the UV eraser (or a blank flash): every cell FF\n"
         "  dump N FILE               the chip's contents into FILE, as a bench reader\n"
         "  load N FILE               FILE into the chip (a shorter file leaves the rest\n"
         "                            blank); for auto, the chip of the device selected last\n"
         "  fault N pulses ADDR[-ADDR] COUNT\n"
         "                            those cells program only at their COUNT-th pulse\n"
         "  fault N stuck ADDR[-ADDR] BITS\n"
         "                            those bits never program\n"
         "  fault N no-erase ADDR[-ADDR]\n"
         "                            an erase leaves those cells as they are\n"
         "  fault N dirty ADDR[-ADDR] BYTE\n"
         "                            the chip is not blank: those cells hold BYTE\n"
         "  fault N missing           the chip taken out: the socket reads a floating bus\n"
         "  fault N key-held          the start key stays pressed\n"
         "  fault N none              clears the socket's faults\n"
         "  card BASE 0|1             the card's jumpered base (200 to 2F0) and its variant,\n"
         "                            from the next start of kordex\n"
         "\n"
         "Exit status: 0 done, 1 the bench could not do it, 2 bad arguments.\n";
}

int run_sim_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<fs::path> dir;
  std::size_t first = 0;
  for (; first < args.size() && args[first].rfind("--", 0) == 0; ++first) {
    const std::string& arg = args[first];
    if (arg == "--help") {
      out << sim_usage_text();
      return 0;
    }
    if (arg.rfind("--sim-dir=", 0) == 0 && arg.size() > 10) {
      dir = arg.substr(10);
    } else {
      err << "kordex sim: unknown option " << arg << " (see kordex sim --help)\n";
      return status_usage;
    }
  }
  if (first == args.size()) {
    err << "kordex sim: no verb given (see kordex sim --help)\n";
    return status_usage;
  }
  Command c{SimDirectory(dir ? *dir : default_sim_directory()), catalogue::DeviceCatalogue{}, out, err};
  if (c.directory.path().empty()) {
    err << "kordex sim: no simulator directory: set HOME or give --sim-dir\n";
    return status_failed;
  }
  const std::string& verb = args[first];
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
  using Verb = std::optional<Failure> (*)(const Command&, const std::vector<std::string>&);
  static constexpr std::pair<std::string_view, Verb> verbs[] = {
      {"status", status}, {"insert", insert}, {"erase", erase}, {"dump", dump},
      {"load", load},     {"fault", fault},   {"card", card},
  };
  for (const auto& [name, run] : verbs) {
    if (name != verb) continue;
    if (const auto failure = run(c, rest)) {
      err << failure->line << "\n";
      return failure->status;
    }
    return 0;
  }
  err << "kordex sim: unknown verb \"" << verb << "\" (see kordex sim --help)\n";
  return status_usage;
}

}  // namespace kordex::sim
