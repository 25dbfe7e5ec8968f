// What the operator has set up on the bench of the simulated card: the
// card's jumpers, and for each socket the chip it holds and that chip's
// faults. Kept as a small text file in the simulator directory, one setting
// a line:
//
//   base 2E0
//   variant 0
//   socket 1 auto
//   socket 2 INTEL:27C040
//   socket 3 HITACHI:28F101 id=1234
//   socket 4 none
//   fault 2 pulses 100-1FF 3
//   fault 2 stuck 4000 01
//   fault 2 no-erase 0-FFF
//   fault 3 missing
//   fault 4 key-held
//
// Numbers are hexadecimal except socket numbers and pulse counts. A socket
// not named holds "auto". A flash device of the EEPROM class may be given
// its chip's identifier codes (id=, four digits, the manufacturer code
// first); without them the chip has its device's default ones. Every value
// is checked against what the card and the chips can hold (the base against
// the jumper's settings, a fault's cells against the chip of its socket). A
// file of more than bench_setup_limit bytes is not read: it is no bench
// setup.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "sim/chip.h"

namespace kordex::sim {

inline constexpr int bench_sockets = 4;
inline constexpr std::size_t bench_setup_limit = std::size_t{1} << 20;

// A catalogue device by its manufacturer and type indices.
struct DeviceRef {
  int manufacturer = 0;
  int type = 0;
  friend bool operator==(const DeviceRef&, const DeviceRef&) = default;
};

struct SocketSetup {
  enum class Holds : std::uint8_t { auto_chip, none, device };
  // auto_chip: one chip of every catalogue device, the one of the device
  // the program has selected in the socket.
  Holds holds = Holds::auto_chip;
  DeviceRef device;  // for Holds::device
  // Holds::device of the EEPROM class: the chip's identifier codes when they
  // are not its device's default.
  std::optional<std::uint16_t> identifier;
  SocketFaults faults;
  bool missing = false;   // the chip taken out: a floating bus
  bool key_held = false;  // the start key stays pressed
  friend bool operator==(const SocketSetup&, const SocketSetup&) = default;
};

struct BenchSetup {
  std::uint16_t base = 0x2E0;
  int variant = 0;
  std::array<SocketSetup, bench_sockets> sockets;
  friend bool operator==(const BenchSetup&, const BenchSetup&) = default;
};

// "MFR:NAME", as the bench names a device.
[[nodiscard]] std::string device_name(const catalogue::DeviceCatalogue& catalogue, DeviceRef device);
// The device named "MFR:NAME" (either part in any case); nullopt when the
// catalogue has none.
[[nodiscard]] std::optional<DeviceRef> find_device(const catalogue::DeviceCatalogue& catalogue,
                                                   std::string_view name);
// The device of manufacturer and device names exactly as the catalogue
// has them.
[[nodiscard]] std::optional<DeviceRef> find_device(const catalogue::DeviceCatalogue& catalogue,
                                                   std::string_view manufacturer, std::string_view device);
// The file name of a device's image in an auto socket's folder: the name
// with "/" and blanks made "_", and ".bin".
[[nodiscard]] std::string image_file_name(const catalogue::DeviceCatalogue& catalogue, DeviceRef device);

// The identifier codes a flash chip of `device` has unless the bench gives
// it others: the manufacturer code 81h plus the manufacturer's index, the
// device code A1h plus the device's index in its manufacturer's list (the
// numbers kordex --list-devices shows). Never FFh or 00h.
[[nodiscard]] std::uint16_t default_identifier(DeviceRef device);
// The identifier codes of the chip of `device` a socket holds: the socket's
// own or the device's default.
[[nodiscard]] std::uint16_t chip_identifier(const SocketSetup& socket, DeviceRef device);
// Whether the device is a flash device of the EEPROM class, whose chips
// answer the identifier command.
[[nodiscard]] bool has_identifier(const catalogue::DeviceCatalogue& catalogue, DeviceRef device);

// One line of a socket's faults for the status ("none" when it has none).
[[nodiscard]] std::string describe_faults(const SocketSetup& socket);

[[nodiscard]] std::string format_bench_setup(const catalogue::DeviceCatalogue& catalogue,
                                             const BenchSetup& setup);
// nullopt with `error` naming the line when the text is not a bench setup.
[[nodiscard]] std::optional<BenchSetup> parse_bench_setup(const catalogue::DeviceCatalogue& catalogue,
                                                          std::string_view text, std::string& error);

// A number as the bench writes and shows it: hexadecimal, upper case, no
// "0x", at least `digits` digits; a range as "FIRST-LAST", or one address.
[[nodiscard]] std::string hex(std::uint32_t value, int digits = 1);
[[nodiscard]] std::string range_text(const AddressRange& cells);

// A hexadecimal number as the bench reads them: an optional "0x" and 1 to 8
// digits, nothing else.
[[nodiscard]] std::optional<std::uint32_t> parse_hex_number(std::string_view text);
// A decimal number from `low` to `high`.
[[nodiscard]] std::optional<int> parse_decimal(std::string_view text, int low, int high);

// The readers of the values the bench takes, for its setup file and for
// kordex sim alike. Each gives the value, or nullopt with `error` in the one
// form every such message has: what it is, the word as given (a number in
// the program's hexadecimal form), and what it may be:
//
//   bad base "999" (200 to 2F0, in steps of 10)
//
// A socket 1 to 4, as 0 to 3.
[[nodiscard]] std::optional<int> read_socket(std::string_view word, std::string& error);
// The card's jumpered base: 200 to 2F0 in steps of 10h.
[[nodiscard]] std::optional<std::uint16_t> read_base(std::string_view word, std::string& error);
[[nodiscard]] std::optional<int> read_variant(std::string_view word, std::string& error);
[[nodiscard]] std::optional<std::uint8_t> read_byte(std::string_view word, std::string& error);
[[nodiscard]] std::optional<AddressRange> read_cells(std::string_view word, std::string& error);
// A device "MFR:NAME" of the catalogue.
[[nodiscard]] std::optional<DeviceRef> read_device(const catalogue::DeviceCatalogue& catalogue,
                                                   std::string_view word, std::string& error);
// The identifier codes "id=XXXX" (four hexadecimal digits) of a chip that a
// socket holds as `holds` (and `device` for Holds::device): only a flash
// device of the EEPROM class takes them.
[[nodiscard]] std::optional<std::uint16_t> read_identifier(const catalogue::DeviceCatalogue& catalogue,
                                                           std::string_view word, SocketSetup::Holds holds,
                                                           DeviceRef device, std::string& error);

// Adds the fault that `words` give (its kind, then its values) to the
// socket; "none" clears them all. Empty, or what is wrong.
[[nodiscard]] std::string add_fault(SocketSetup& socket, const std::vector<std::string_view>& words);

// The cells a chip of `device` has, as a message gives them ("0 to 1FFFF, the
// cells of GENERAL:27010/C010"), and the error for cells beyond them.
[[nodiscard]] std::string cells_of(const catalogue::DeviceCatalogue& catalogue, DeviceRef device);
[[nodiscard]] std::string cells_beyond(const AddressRange& cells, const std::string& chip_cells);
// Empty when `cells` lie within those the socket's chip can have (its
// device's; for auto or none, the largest device's, since the chip follows
// the selection), else the error.
[[nodiscard]] std::string check_cells(const catalogue::DeviceCatalogue& catalogue, const SocketSetup& socket,
                                      const AddressRange& cells);
// check_cells for every fault of the socket: the error for the first beyond.
[[nodiscard]] std::string check_fault_cells(const catalogue::DeviceCatalogue& catalogue,
                                            const SocketSetup& socket);

// The device whose chip a socket holds: its own, the selected one for auto,
// none for an empty socket or a chip taken out.
[[nodiscard]] std::optional<DeviceRef> chip_device(const SocketSetup& socket,
                                                   std::optional<DeviceRef> selected);

// A hexadecimal chip address or range "FIRST[-LAST]"; nullopt if malformed or
// backwards.
[[nodiscard]] std::optional<AddressRange> parse_address_range(std::string_view text);

}  // namespace kordex::sim
