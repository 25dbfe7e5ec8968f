/*
 * Carries out one `kordex sim` command: the leading options are read, the verb is looked up in a
 * table, and its handler gets a Command with the simulation directory, the device catalogue and
 * the streams. Handlers return nothing on success or a Failure, which run_sim_command turns into
 * one line on the error stream and an exit status. What they share lies on disk in that directory:
 * the setup, the chip images, the card's state and the start key channel. A change of the setup
 * follows a fixed order: check the arguments, take the lock, load, alter, save, and then report.
 */
#include "sim/sim_command.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include "catalogue/catalogue.h"
#include "host/quoted.h"
#include "sim/bench_setup.h"
#include "sim/card_state.h"
#include "sim/sim_directory.h"

namespace kordex::sim {

namespace fs = std::filesystem;

namespace {

// The exit statuses that the last line of the usage text promises; a command that ends without a
// Failure gives 0, so neither of these may become 0.
constexpr int status_failed = 1;
constexpr int status_usage = 2;

// What one run of the command works on.
struct Command {
  SimDirectory directory;
  // Given with --sim-dir: a look at it when it is not there is an error (a
  // change makes it, as the default one is made on first use).
  bool named = false;
  // Handlers pass this to the directory and the bench functions to turn a device into its name,
  // size and identifier rules, and to find its image file.
  catalogue::DeviceCatalogue catalogue;
  // Borrowed from the caller, whose streams must outlive the Command. There is no error stream
  // here, because handlers return their failures and run_sim_command prints them.
  std::istream& in;
  std::ostream& out;
};

// A failure of the bench, or bad arguments: the one line, and the status.
struct Failure {
  int status;
  // Holds no line end: run_sim_command adds it when it prints the line.
  std::string line;
};

// Blames the arguments and so ends with status 2; failed() blames the bench or the system and ends
// with status 1. Both add the command's prefix, so callers give the bare reason.
Failure usage(std::string line) { return {status_usage, "kordex sim: " + std::move(line)}; }
Failure failed(std::string line) { return {status_failed, "kordex sim: " + std::move(line)}; }

// A file named on the command line; "-" is standard input or output.
bool is_standard_stream(const std::string& file) { return file == "-"; }

// The output written out to the end: the one line when it could not be.
std::optional<Failure> unwritten(std::ostream& out) {
  // Taken first, since a write that failed earlier may have left its reason here and later calls
  // can change errno.
  int why = errno;
  // Output may still sit in the stream's buffer, so a full disk can show up as late as this flush.
  // errno is cleared before it, so that a reason left by some unrelated call is not reported; if
  // it stays 0, the message names no reason.
  if (out) {
    errno = 0;
    out.flush();
    why = errno;
  }
  if (out) return std::nullopt;
  return failed(std::string("cannot write standard output") +
                (why != 0 ? ": " + std::string(std::strerror(why)) : ""));
}

// The chip a socket holds for the bench reader: its device (for auto, the
// one last selected), its image file and its size.
struct ChipFile {
  DeviceRef device;
  fs::path image;
  // In bytes, from the catalogue. read_chip passes it as the size to read, and the vectors given
  // to write_cells are this long.
  std::size_t size = 0;
};

// Finds the device and the image file behind a socket numbered from 0, though messages count from
// 1. An auto socket stands for the device kordex selected last, so it fails while there is none.
// On failure `chip` is left as it was; an empty result means that it is filled in.
std::optional<Failure> find_chip(const Command& c, const BenchSetup& setup, int socket, ChipFile& chip) {
  // A copy, so that clearing `missing` for the lookup does not put the chip back in the caller's
  // setup, which may be shown afterwards.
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
  // The lock is handed to the caller's variable and so lasts until the caller returns, past its
  // save_setup. Taken and dropped in here, it would let another command change the setup between
  // this one's load and save, and one of the two changes would be lost.
  if (std::string why = c.directory.create(); !why.empty()) return failed(why);
  std::string error;
  lock = c.directory.lock_setup(error);
  if (!lock) return failed(error);
  return std::nullopt;
}

// Reads the setup afresh. A command that changes it must call begin_change first, both to hold the
// lock and because check() takes a named directory that is not there for an error. `setup` is
// assigned only once the load has succeeded.
std::optional<Failure> load_setup(const Command& c, BenchSetup& setup) {
  if (std::string why = c.directory.check(c.named); !why.empty()) return failed(why);
  std::string error;
  auto loaded = c.directory.load_setup(c.catalogue, error);
  if (!loaded) return failed(error);
  setup = *loaded;
  return std::nullopt;
}

// Writes the whole setup, not just the altered socket, so `setup` must come from a load made under
// the same lock. create() is called here too, so that saving does not depend on an earlier
// begin_change.
std::optional<Failure> save_setup(const Command& c, const BenchSetup& setup) {
  if (std::string why = c.directory.create(); !why.empty()) return failed(why);
  if (std::string why = c.directory.save_setup(c.catalogue, setup); !why.empty()) return failed(why);
  return std::nullopt;
}

// Replaces the chip's whole image, so `cells` must cover the chip from its first cell to its last.
// The directory is made here because erase and load arrive through chip_verb, which only looks at
// it.
std::optional<Failure> write_cells(const Command& c, const ChipFile& chip,
                                   const std::vector<std::uint8_t>& cells) {
  if (std::string why = c.directory.create(); !why.empty()) return failed(why);
  if (std::string why = c.directory.write_image(chip.image, cells); !why.empty()) return failed(why);
  return std::nullopt;
}

// Fills `cells` from the chip's image file, passing the size the catalogue gives for the device.
// On failure `cells` keeps what it had.
std::optional<Failure> read_chip(const Command& c, const ChipFile& chip, std::vector<std::uint8_t>& cells) {
  std::string error;
  auto read = c.directory.read_image(chip.image, chip.size, error);
  if (!read) return failed(error);
  cells = std::move(*read);
  return std::nullopt;
}

// A process that is there (or that this user may not signal).
bool running(std::int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// For example "kordex (process 1234)" while that process is there and "kordex (process 1234,
// ended)" once it is gone.
std::string process_text(const char* what, std::int32_t pid) {
  return std::string(what) + " (process " + std::to_string(pid) + (running(pid) ? ")" : ", ended)");
}

// The card as its state file has it: the registers, what the switches give
// each socket, the pass lamp, who drives it, the guardian's last reset and
// the record of unsafe handling.
void card_status(const Command& c) {
  std::string error;
  // No state and no error text means that there is no state file yet; a text means that it could
  // not be read. Either way the line goes to the normal output and the status command still
  // succeeds, as the bench part has already been shown.
  const std::optional<CardState> state = CardStateFile::read(c.directory.card_state_path(), error);
  if (!state) {
    c.out << (error.empty() ? std::string("card state: none yet (no kordex has driven the card)") : error)
          << "\n";
    return;
  }
  // Three rows of eight cover 0xE0 to 0xF7: row 2 starts at 0xE0 + 16 = 0xF0 and ends at 0xF7.
  for (unsigned row = 0; row < 3; ++row) {
    const auto first = static_cast<std::uint8_t>(0xE0 + 8 * row);
    c.out << "registers " << hex(first, 2) << "-" << hex(first + 7U, 2) << ":";
    for (unsigned r = 0; r < 8; ++r) c.out << " " << hex(state->reg(static_cast<std::uint8_t>(first + r)), 2);
    c.out << "\n";
  }
  for (int s = 0; s < bench_sockets; ++s) {
    c.out << "socket " << (s + 1) << " power: ";
    // A negative class marks an empty socket. Which switches reach a socket depends on the class
    // of its chip, so without one there is no supply or programming voltage to show.
    if (state->device_class[static_cast<std::size_t>(s)] < 0) {
      c.out << "no chip\n";
      continue;
    }
    const SocketPower power = socket_power(*state, s);
    // The programming voltage has three cases: `vpp` says that it is applied, while `vpp_switched`
    // without `vpp` says that its switch is on but the chip does not get it. The second case must
    // be tested after the first, or an applied voltage could be shown as not applied.
    c.out << "supply " << (power.supply ? "on" : "off") << ", programming voltage "
          << (power.vpp            ? "on"
              : power.vpp_switched ? "switched on, not applied"
                                   : "off")
          << "\n";
  }
  c.out << "pass lamp: " << (pass_lamp(*state) ? "on" : "off") << "\n";
  c.out << "driven by: ";
  // The state outlasts the process that drove the card, so a number other than 0 can belong to a
  // kordex that is gone; process_text then adds "ended".
  if (state->driver_pid == 0) {
    c.out << "none\n";
  } else {
    c.out << process_text("kordex", state->driver_pid) << ", "
          << process_text("guardian", state->guardian_pid) << "\n";
  }
  // The time serves only as a mark that a reset has happened, 0 meaning none; it is not printed.
  if (state->guardian_reset_ns != 0) {
    c.out << "last guardian reset: the guardian (process " << state->guardian_reset_pid
          << ") reset the card at " << hex(state->guardian_reset_base, 3) << " after kordex (process "
          << state->ended_pid << ") ended without its shutdown\n";
  }
  const std::vector<Violation> record = recorded_violations(*state);
  c.out << "unsafe handling:" << (record.empty() ? " none" : "") << "\n";
  for (const Violation& v : record) c.out << "  " << describe(v) << "\n";
}

// Shows the setup and then the card. It changes nothing and takes no lock. Trouble with one
// socket's chip becomes part of that socket's line, so that the other sockets and the card are
// still shown.
std::optional<Failure> status(const Command& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usage("status takes no arguments");
  BenchSetup setup;
  if (auto f = load_setup(c, setup)) return f;
  const auto selected = c.directory.selected_device(c.catalogue);
  c.out << "card: base " << hex(setup.base, 3) << ", variant " << setup.variant << ", in "
        << host::printable(c.directory.path().string()) << "\n";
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
    // find_chip returns a Failure, so the negation means that the chip was found. An auto socket
    // with no device selected fails here and gets no size, blank mark or identifier, but its
    // faults are still printed below.
    if (socket.holds != SocketSetup::Holds::none && !find_chip(c, setup, s, chip)) {
      if (socket.holds == SocketSetup::Holds::auto_chip)
        c.out << " (" << device_name(c.catalogue, chip.device) << ")";
      c.out << ", " << chip.size << " bytes";
      std::vector<std::uint8_t> cells;
      if (auto f = read_chip(c, chip, cells)) {
        c.out << ", image unreadable";
      } else {
        // Blank means that each cell reads 0xFF, the erased value; a single programmed bit makes
        // the chip "not blank".
        const bool blank = std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == 0xFF; });
        c.out << (blank ? ", blank" : ", not blank");
      }
      if (has_identifier(c.catalogue, chip.device))
        c.out << ", id " << hex(chip_identifier(socket, chip.device), 4);
    }
    c.out << "; faults: " << describe_faults(socket) << "\n";
  }
  card_status(c);
  return std::nullopt;
}

// Puts a new chip in a socket, or empties it. The arguments are all read before the lock is taken,
// so a mistyped command neither makes the directory nor holds up another command.
std::optional<Failure> insert(const Command& c, const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3)
    return usage("insert takes a socket and a device: insert N auto|none|MFR:NAME");
  std::string error;
  const auto socket = read_socket(args[0], error);
  if (!socket) return usage(error);
  SocketSetup::Holds holds = SocketSetup::Holds::device;
  // Stays empty for auto and none, which name no device of their own.
  std::optional<DeviceRef> device;
  if (args[1] == "auto") {
    holds = SocketSetup::Holds::auto_chip;
  } else if (args[1] == "none") {
    holds = SocketSetup::Holds::none;
  } else {
    device = read_device(c.catalogue, args[1], error);
    if (!device) return usage(error);
  }
  std::optional<std::uint16_t> identifier;
  if (args.size() == 3) {
    identifier = read_identifier(c.catalogue, args[2], holds, device.value_or(DeviceRef{}), error);
    if (!identifier) return usage(error);
  }
  // Held to the end of the function, so the old images are discarded under the same lock as the
  // change of the setup.
  std::optional<SimDirectory::Lock> lock;
  if (auto f = begin_change(c, lock)) return f;
  BenchSetup setup;
  if (auto f = load_setup(c, setup)) return f;
  SocketSetup& socket_setup = setup.sockets[static_cast<std::size_t>(*socket)];
  socket_setup.holds = holds;
  // For auto and none the previous device stays in the setup unused, since `holds` decides whether
  // it counts.
  if (device) socket_setup.device = *device;
  // Assigned even when no id was given: an empty value makes the new chip use its device's own
  // codes instead of inheriting those of the chip before it.
  socket_setup.identifier = identifier;
  // A chip put in ends an earlier "missing" fault; the other faults are kept.
  socket_setup.missing = false;
  // The socket's faults stay with the new chip: they must lie within it.
  if (std::string why = check_fault_cells(c.catalogue, socket_setup); !why.empty()) {
    const std::string number = std::to_string(*socket + 1);
    return failed("socket " + number + ": a fault lies beyond the new chip, " + why +
                  "; clear the faults first with kordex sim fault " + number + " none");
  }
  // Saved before the old images are discarded, so that a failed save leaves the old chip with its
  // contents. Without the discard the socket would not get the blank chip that the report
  // promises.
  if (auto f = save_setup(c, setup)) return f;
  if (std::string why = c.directory.discard_chips(*socket); !why.empty()) return failed(why);
  c.out << "socket " << (*socket + 1) << ": "
        << (holds == SocketSetup::Holds::none ? std::string("no chip")
            : holds == SocketSetup::Holds::auto_chip
                ? std::string("auto, new blank chips")
                : device_name(c.catalogue, *device) + ", a new blank chip");
  if (device && has_identifier(c.catalogue, *device))
    c.out << ", id " << hex(chip_identifier(socket_setup, *device), 4);
  c.out << "\n";
  return std::nullopt;
}

// The common start of erase, dump and load: the argument count, the socket, the setup and the chip
// behind it. `socket` is numbered from 0 on return, and `usage_line` completes the message "VERB
// takes ...".
std::optional<Failure> chip_verb(const Command& c, const std::string& verb,
                                 const std::vector<std::string>& args, std::size_t count,
                                 const char* usage_line, int& socket, ChipFile& chip, BenchSetup& setup) {
  if (args.size() != count) return usage(verb + " takes " + usage_line);
  std::string error;
  const auto number = read_socket(args[0], error);
  if (!number) return usage(error);
  socket = *number;
  if (auto f = load_setup(c, setup)) return f;
  return find_chip(c, setup, socket, chip);
}

// Writes 0xFF over the whole image without reading it first, so an unreadable image is no
// obstacle. It acts on the image and not through the simulated card, so a no-erase fault does not
// hold any cell back.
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
  if (auto f = read_chip(c, chip, cells)) return f;
  const std::string& name = args[1];
  if (is_standard_stream(name)) {
    // The cells alone: standard output is the image.
    c.out.write(reinterpret_cast<const char*>(cells.data()), static_cast<std::streamsize>(cells.size()));
    // Returns without the usual report line, which would end up in the image. The flush shows
    // whether the bytes got out.
    return unwritten(c.out);
  }
  // Opened only after the chip has been read, because opening empties an existing file: a chip
  // that cannot be read leaves the user's file alone.
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  if (file)
    file.write(reinterpret_cast<const char*>(cells.data()), static_cast<std::streamsize>(cells.size()));
  // Closing writes out what is still buffered and marks the stream if that fails. Left to the
  // destructor, such a failure would go unnoticed and a cut-off file would be reported as written.
  if (file) file.close();
  if (!file) return failed(host::printable(name) + ": cannot write: " + std::strerror(errno));
  c.out << "socket " << (socket + 1) << ": " << device_name(c.catalogue, chip.device) << ", " << cells.size()
        << " bytes written to " << host::printable(name) << "\n";
  return std::nullopt;
}

// Replaces the chip's contents with a file's. For a chip of 8192 bytes, a file of 5000 leaves the
// remaining 3192 blank, an empty one leaves the whole chip blank, and one of 8193 is refused
// before anything is written.
std::optional<Failure> load(const Command& c, const std::vector<std::string>& args) {
  int socket = 0;
  ChipFile chip;
  BenchSetup setup;
  if (auto f = chip_verb(c, "load", args, 2, "a socket and a file: load N FILE", socket, chip, setup))
    return f;
  const std::string& name = args[1];
  const bool standard_input = is_standard_stream(name);
  const std::string shown = standard_input ? std::string("standard input") : host::printable(name);
  // Declared outside the branch because `image` may refer to it until the end of the function.
  std::ifstream file;
  if (!standard_input) {
    file.open(name, std::ios::binary);
    if (!file) return failed(shown + ": cannot read: " + std::strerror(errno));
  }
  std::istream& image = standard_input ? c.in : file;
  // At most one byte more than the chip holds is read.
  std::vector<std::uint8_t> cells(chip.size, 0xFF);
  // A file shorter than the chip sets the stream's end and fail marks, which is no error here.
  // That is why the count and bad() are looked at below and not the stream as a whole; cells
  // beyond the count keep the 0xFF they were made with.
  image.read(reinterpret_cast<char*>(cells.data()), static_cast<std::streamsize>(cells.size()));
  const auto got = static_cast<std::size_t>(image.gcount());
  if (image.bad()) return failed(shown + ": cannot read: " + std::strerror(errno));
  // Looks for one more byte only when the chip is full: a shorter read has already met the end of
  // the file.
  if (got == chip.size && image.peek() != std::istream::traits_type::eof())
    return failed(shown + ": larger than the chip's " + std::to_string(chip.size) + " bytes");
  if (auto f = write_cells(c, chip, cells)) return f;
  c.out << "socket " << (socket + 1) << ": " << device_name(c.catalogue, chip.device) << ", " << got
        << " bytes loaded from " << shown;
  if (got < chip.size) c.out << ", the remaining " << (chip.size - got) << " blank";
  c.out << "\n";
  return std::nullopt;
}

// Gives a socket a fault in one of two ways. "dirty" changes cells in the chip's image and leaves
// the setup alone; the other kinds are entries in the setup that stay with the socket.
std::optional<Failure> fault(const Command& c, const std::vector<std::string>& args) {
  if (args.size() < 2)
    return usage("fault takes a socket and a fault: fault N KIND ... (see kordex sim --help)");
  std::string error;
  const auto socket = read_socket(args[0], error);
  if (!socket) return usage(error);
  if (args[1] == "dirty") {
    // Not blank: cells already programmed, written into the chip itself.
    if (args.size() != 4) return usage("fault dirty takes ADDR[-ADDR] BYTE");
    const auto cells_at = read_cells(args[2], error);
    if (!cells_at) return usage(error);
    const auto value = read_byte(args[3], error);
    if (!value) return usage(error);
    std::optional<SimDirectory::Lock> lock;
    if (auto f = begin_change(c, lock)) return f;
    BenchSetup setup;
    if (auto f = load_setup(c, setup)) return f;
    ChipFile chip;
    if (auto f = find_chip(c, setup, *socket, chip)) return f;
    // The range includes its last cell, so `last` may be at most size - 1. This has to be checked
    // before the fill below, which would otherwise write past the end of the vector.
    if (cells_at->last >= chip.size)
      return usage(cells_beyond(*cells_at, cells_of(c.catalogue, chip.device)));
    // The image is written as a whole, so the cells outside the range must be read first to be
    // kept.
    std::vector<std::uint8_t> cells;
    if (auto f = read_chip(c, chip, cells)) return f;
    // The end given to fill is one past the last cell: for 10-1F the 16 cells from 0x10 up to, but
    // not including, 0x20 are set.
    std::fill(cells.begin() + cells_at->first, cells.begin() + cells_at->last + 1, *value);
    if (auto f = write_cells(c, chip, cells)) return f;
    c.out << "socket " << (*socket + 1) << ": cells " << range_text(*cells_at) << " hold " << hex(*value, 2)
          << "\n";
    return std::nullopt;
  }
  // From the fault's kind onwards, without the socket. These are views into `args`, which outlives
  // them.
  const std::vector<std::string_view> words(args.begin() + 1, args.end());
  // The words are tried on an empty socket first, so that a badly formed fault is reported before
  // the directory is made or the lock taken.
  SocketSetup trial;
  if (std::string why = add_fault(trial, words); !why.empty()) return usage(why);
  std::optional<SimDirectory::Lock> lock;
  if (auto f = begin_change(c, lock)) return f;
  BenchSetup setup;
  if (auto f = load_setup(c, setup)) return f;
  // The result of adding the fault is ignored here because the trial has accepted the same words.
  // Whether the cells lie within the chip depends on what the socket holds, so that is checked
  // afterwards; a refusal leaves the saved setup as it was, since only this copy has changed.
  SocketSetup& socket_setup = setup.sockets[static_cast<std::size_t>(*socket)];
  (void)add_fault(socket_setup, words);
  if (std::string why = check_fault_cells(c.catalogue, socket_setup); !why.empty()) return usage(why);
  if (auto f = save_setup(c, setup)) return f;
  c.out << "socket " << (*socket + 1) << ": faults: " << describe_faults(socket_setup) << "\n";
  return std::nullopt;
}

// Changes only the setup. The registers and the state of a card in use are not touched, which is
// why the report says that the change counts from the next start.
std::optional<Failure> card(const Command& c, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("card takes the base address and the variant: card BASE 0|1");
  std::string error;
  const auto base = read_base(args[0], error);
  if (!base) return usage(error);
  const auto variant = read_variant(args[1], error);
  if (!variant) return usage(error);
  std::optional<SimDirectory::Lock> lock;
  if (auto f = begin_change(c, lock)) return f;
  BenchSetup setup;
  if (auto f = load_setup(c, setup)) return f;
  setup.base = *base;
  setup.variant = *variant;
  if (auto f = save_setup(c, setup)) return f;
  c.out << "card: base " << hex(*base, 3) << ", variant " << *variant << " (from the next start of kordex)\n";
  return std::nullopt;
}

// Needs neither the setup nor its lock: the press goes straight into the start key channel. It
// succeeds whether or not a kordex is there to take it, so the report says that the key was
// pressed, not that it was read.
std::optional<Failure> press(const Command& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usage("press takes no arguments");
  if (std::string why = c.directory.create(); !why.empty()) return failed(why);
  std::string error;
  auto channel = c.directory.open_start_key(error);
  if (!channel) return failed(error);
  // The time must come from the clock the listening card compares it with, by default the same
  // monotonic one. With a press length of 200000 us, a press made at 5000000 is still taken at
  // 5150000 but is gone at 5250000.
  channel->press(StartKeyChannel::monotonic_us());
  c.out << "start key pressed\n";
  return std::nullopt;
}

}  // namespace

// Describes by hand what the handlers accept and the statuses they return, so a change to a verb,
// its arguments or the statuses has to be made here as well.
std::string sim_usage_text() {
  return "usage: kordex sim [--sim-dir=DIR] VERB ...\n"
         "\n"
         "The bench of the simulated card. DIR is where it keeps its setup and its chips\n"
         "(default $XDG_STATE_HOME/kordex/sim, ~/.local/state/kordex/sim). A change made\n"
         "while kordex runs takes effect at the next power-up of the sockets.\n"
         "Sockets N are 1 to 4; addresses, bytes and bit masks are hexadecimal.\n"
         "\n"
         "  status                    one line per socket: its chip (auto, none or the\n"
         "                            device), the chip's size, blank or not, a flash\n"
         "                            chip's id, its faults; then the card: its\n"
         "                            registers, each socket's supply and programming\n"
         "                            voltage, the pass lamp, who drives it, the\n"
         "                            guardian's last reset, unsafe handling seen\n"
         "  insert N DEVICE           a new blank chip: DEVICE is auto (a chip of whatever\n"
         "                            device kordex selects), none, or MFR:NAME as in\n"
         "                            kordex --list-devices, for example INTEL:27C040\n"
         "  insert N MFR:NAME id=XXXX a flash chip (EEPROM class) whose identifier codes\n"
         "                            are XXXX, the manufacturer code first; without\n"
         "                            id= a flash chip has its device's: manufacturer\n"
         "                            code 81 plus mfr, device code A1 plus type, as\n"
         "                            kordex --list-devices numbers them in decimal\n"
         "                            (AMD/MMI:28F010, 1 and 7, is 82A8)\n"
         "  erase N                   the UV eraser (or a blank flash): every cell FF\n"
         "  dump N FILE               the chip's contents into FILE, as a bench reader\n"
         "                            (FILE - is standard output)\n"
         "  load N FILE               FILE into the chip (a shorter file leaves the rest\n"
         "                            blank; - is standard input); for auto, the chip of\n"
         "                            the device selected last\n"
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
         "  card BASE 0|1             the card's jumpered base (200 to 2F0, in steps of 10)\n"
         "                            and its variant, from the next start of kordex\n"
         "  press                     the start key, pressed once and at once: the kordex\n"
         "                            running on this bench takes it where it asks for the\n"
         "                            key; a press nobody reads then is gone\n"
         "\n"
         "Exit status: 0 done, 1 the bench could not do it, 2 bad arguments.\n";
}

// Returns the exit status for the process. Results go to `out` and failures to `err`, so that a
// dump to standard output is not mixed with messages.
int run_sim_command(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  auto end = [&](const std::optional<Failure>& failure) {
    if (!failure) return 0;
    err << failure->line << "\n";
    return failure->status;
  };
  std::optional<fs::path> dir;
  std::size_t first = 0;
  // Options count only before the verb: the loop stops at the first argument that does not begin
  // with "--", and whatever follows the verb is left to its handler.
  for (; first < args.size() && args[first].rfind("--", 0) == 0; ++first) {
    const std::string& arg = args[first];
    if (arg == "--help") {
      out << sim_usage_text();
      return end(unwritten(out));
    }
    if (arg == "--sim-dir" || arg == "--sim-dir=")
      return end(usage("--sim-dir needs a directory, for example --sim-dir=bench"));
    if (arg.rfind("--sim-dir=", 0) == 0) {
      // 10 is the length of "--sim-dir=", so "--sim-dir=bench" gives "bench". If the option is
      // repeated, the last one holds.
      dir = arg.substr(10);
    } else {
      return end(usage("unknown option " + host::quoted(arg) + " (see kordex sim --help)"));
    }
  }
  if (first == args.size()) return end(usage("no verb given (see kordex sim --help)"));
  // The values follow the order of Command's members. Whether a directory was given is passed on
  // as `named`, which makes a look at one that is not there an error.
  Command c{SimDirectory(dir ? *dir : default_sim_directory()), dir.has_value(), catalogue::DeviceCatalogue{},
            in, out};
  // An empty --sim-dir= was turned away above, so this concerns the default directory when no
  // place for it was found; check() supplies the reason.
  if (c.directory.path().empty()) return end(failed(c.directory.check(false)));
  const std::string& verb = args[first];
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
  using Verb = std::optional<Failure> (*)(const Command&, const std::vector<std::string>&);
  // Handlers share one signature so that a new verb needs just an entry here and its lines in the
  // usage text.
  static constexpr std::pair<std::string_view, Verb> verbs[] = {
      {"status", status}, {"insert", insert}, {"erase", erase}, {"dump", dump},
      {"load", load},     {"fault", fault},   {"card", card},   {"press", press},
  };
  for (const auto& [name, run] : verbs) {
    if (name != verb) continue;
    if (auto failure = run(c, rest)) return end(failure);
    // A command whose report could not be written ends with status 1, even though its change of
    // the bench has been made by then.
    return end(unwritten(out));
  }
  return end(usage("unknown verb " + host::quoted(verb) + " (see kordex sim --help)"));
}

// For callers with no input stream of their own: `load N -` then reads the process's standard
// input.
int run_sim_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_sim_command(args, std::cin, out, err);
}

}  // namespace kordex::sim
