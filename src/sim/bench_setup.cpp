/*
 * Turns the words that set up a simulated card's bench into checked values and back into text. The
 * read_ functions take one word each and either return a value or put a ready-made message in
 * error, while the check_ functions and add_fault return the message itself, empty when all is
 * well. parse_bench_setup joins them line by line and format_bench_setup writes the same kinds of
 * line. Fault cells are held to a chip's size apart from being parsed, because the chip of a
 * socket may be named after its faults. The catalogue supplies device names, sizes and classes
 * throughout.
 */
#include "sim/bench_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "catalogue/device_names.h"
#include "host/quoted.h"
#include "job/hex.h"
#include "job/io_base.h"

namespace kordex::sim {

namespace {

// The words are views into line, so they are valid only as long as the text behind it. The cast to
// unsigned char below is needed because std::isspace is undefined for negative values. Since a
// carriage return counts as white space, lines ending in CR LF split just as well.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) ++i;
    const std::size_t start = i;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) == 0) ++i;
    // White space at the end of a line leaves start equal to i. Skipping that case means no word
    // is ever empty, which parse_bench_setup relies on when it takes words[0].front().
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The one form of a value the bench cannot take.
std::string bad(std::string_view what, std::string_view word, std::string_view allowed) {
  return "bad " + std::string(what) + " " + host::quoted(word) + " (" + std::string(allowed) + ")";
}

// A word that reads as a hexadecimal number, in the program's form.
std::string hex_word(std::string_view word) {
  // A word that does not parse goes into the message as it was typed.
  const auto value = parse_hex_number(word);
  return value ? hex(*value) : std::string(word);
}

// The largest chip a socket takes: the largest device of the catalogue.
DeviceRef largest_device(const catalogue::DeviceCatalogue& catalogue) {
  DeviceRef largest;
  for (int m = 0; m < catalogue.manufacturer_count(); ++m) {
    for (int d = 0; d < catalogue.device_count(m); ++d) {
      // The comparison is strict, so the first of several equally large devices is kept. The
      // caller uses only its size, so which one wins does not matter.
      if (catalogue.device(m, d).size > catalogue.device(largest.manufacturer, largest.type).size)
        largest = {m, d};
    }
  }
  return largest;
}

}  // namespace

// digits is a minimum width, padded with zeros: 0x2A with 4 digits gives 002A, while 0x12345 with
// 3 digits still gives all of 12345. A 32-bit value needs at most 8 digits, so the buffer leaves
// room for padding.
std::string hex(std::uint32_t value, int digits) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// A single cell is written as one number and a longer range as FIRST-LAST, the two forms
// parse_address_range reads.
std::string range_text(const AddressRange& r) {
  return r.first == r.last ? hex(r.first) : hex(r.first) + "-" + hex(r.last);
}

// Accepts an optional 0x or 0X and then 1 to 8 digits, leading zeros counted. The limit of 8 keeps
// the shifts below from pushing bits out of the 32-bit value. A lone "0x" keeps its prefix,
// because the size must exceed 2, and is then refused at the x.
std::optional<std::uint32_t> parse_hex_number(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = job::hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    // For "1F" the value goes from 0 to 1, then to 1 << 4 | 15, which is 31.
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Takes digits only, so a sign or a space is refused. At most 6 digits are read, which holds the
// value to 999999 and keeps the sum below from overflowing an int before the range is tested.
std::optional<int> parse_decimal(std::string_view text, int low, int high) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Both ends are inclusive. "10-1F" gives 0x10 to 0x1F and "1F" gives that one cell; "5-" and "-5"
// fail on their empty half, and "1F-10" fails because it runs backwards. Later checks rely on
// first never exceeding last, and so test last alone.
std::optional<AddressRange> parse_address_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  const auto first = parse_hex_number(text.substr(0, dash));
  if (!first) return std::nullopt;
  if (dash == std::string_view::npos) return AddressRange{*first, *first};
  const auto last = parse_hex_number(text.substr(dash + 1));
  if (!last || *last < *first) return std::nullopt;
  return AddressRange{*first, *last};
}

std::optional<int> read_socket(std::string_view word, std::string& error) {
  // People count sockets from 1 and the setup's array from 0, so "3" becomes index 2.
  if (const auto number = parse_decimal(word, 1, bench_sockets)) return *number - 1;
  error = bad("socket", word, "1 to 4");
  return std::nullopt;
}

std::optional<std::uint16_t> read_base(std::string_view word, std::string& error) {
  constexpr std::uint32_t lowest = job::io_base_address(0);
  constexpr std::uint32_t highest = job::io_base_address(job::io_base_count - 1);
  const auto base = parse_hex_number(word);
  // The word must hit one of the addresses exactly: the step is 0x10, and the 10 in the message is
  // hexadecimal like the bounds beside it.
  if (base && *base >= lowest && *base <= highest && (*base - lowest) % 0x10 == 0)
    return static_cast<std::uint16_t>(*base);
  error = bad("base", hex_word(word), hex(lowest) + " to " + hex(highest) + ", in steps of 10");
  return std::nullopt;
}

std::optional<int> read_variant(std::string_view word, std::string& error) {
  if (const auto variant = parse_decimal(word, 0, 1)) return variant;
  error = bad("variant", word, "0 or 1");
  return std::nullopt;
}

std::optional<std::uint8_t> read_byte(std::string_view word, std::string& error) {
  const auto value = parse_hex_number(word);
  if (value && *value <= 0xFF) return static_cast<std::uint8_t>(*value);
  error = bad("byte", hex_word(word), "00 to FF");
  return std::nullopt;
}

// On failure the word is taken apart again only to word the message. When both halves are numbers,
// as in a range that runs backwards, they are shown in the program's own hexadecimal form;
// otherwise the word is shown as typed.
std::optional<AddressRange> read_cells(std::string_view word, std::string& error) {
  if (const auto cells = parse_address_range(word)) return cells;
  const std::size_t dash = word.find('-');
  const auto first = parse_hex_number(word.substr(0, dash));
  const auto last = dash == std::string_view::npos ? std::nullopt : parse_hex_number(word.substr(dash + 1));
  const std::string shown = first && last ? hex(*first) + "-" + hex(*last) : std::string(word);
  error = bad("address or range", shown, "hexadecimal, FIRST-LAST");
  return std::nullopt;
}

std::optional<DeviceRef> read_device(const catalogue::DeviceCatalogue& catalogue, std::string_view word,
                                     std::string& error) {
  if (const auto device = find_device(catalogue, word)) return device;
  error = "no device " + host::quoted(word) + " in the catalogue (see kordex --list-devices)";
  return std::nullopt;
}

// Checks the form of the word first and then whether the socket's content can have an identifier
// at all, so a misspelt id is reported as such even on a socket set to auto or none. device is
// looked at only when holds says the socket holds a device.
std::optional<std::uint16_t> read_identifier(const catalogue::DeviceCatalogue& catalogue,
                                             std::string_view word, SocketSetup::Holds holds,
                                             DeviceRef device, std::string& error) {
  constexpr std::string_view prefix = "id=";
  // A word without the prefix yields no digits, and so fails the length test that follows.
  const std::string_view digits = word.substr(0, prefix.size()) == prefix ? word.substr(prefix.size()) : "";
  const bool well_formed = digits.size() == 4 && std::all_of(digits.begin(), digits.end(), [](char c) {
                             return job::hex_digit_value(c) >= 0;
                           });
  if (!well_formed) {
    error = bad("id", word, "id=XXXX, four hexadecimal digits");
    return std::nullopt;
  }
  // Either no_identifier or what is filled when the socket cannot have an identifier. Both still
  // empty after the switch means a device that has one.
  const char* no_identifier = nullptr;
  std::string what;
  switch (holds) {
    case SocketSetup::Holds::auto_chip:
      no_identifier = "auto";
      break;
    case SocketSetup::Holds::none:
      no_identifier = "none";
      break;
    case SocketSetup::Holds::device:
      if (!has_identifier(catalogue, device)) {
        what = device_name(catalogue, device) + " is " +
               catalogue::class_name(catalogue.device(device.manufacturer, device.type).device_class);
      }
      break;
  }
  if (no_identifier != nullptr) what = std::string("not for ") + no_identifier;
  if (!what.empty()) {
    error = bad("id", word, "for a flash device of the EEPROM class only; " + what);
    return std::nullopt;
  }
  // Four digits have been checked above, so the parse succeeds, the fallback of 0 is not reached
  // and the value fits 16 bits.
  return static_cast<std::uint16_t>(parse_hex_number(digits).value_or(0));
}

// Builds an identifier from the device's place in the catalogue, manufacturer in the high byte and
// type in the low one. Manufacturer 2 with type 3 gives 0x83 and 0xA4, so 0x83A4. Reordering the
// catalogue therefore changes these values.
std::uint16_t default_identifier(DeviceRef device) {
  constexpr unsigned manufacturer_base = 0x81;
  constexpr unsigned device_base = 0xA1;
  const unsigned manufacturer = manufacturer_base + static_cast<unsigned>(device.manufacturer);
  const unsigned type = device_base + static_cast<unsigned>(device.type);
  // Each half is cut to 8 bits, so a large type index wraps within the low byte instead of
  // carrying into the manufacturer: type 95 gives 0xA1 + 0x5F = 0x100, which is kept as 00.
  return static_cast<std::uint16_t>((manufacturer & 0xFFU) << 8 | (type & 0xFFU));
}

// An identifier given for the socket wins over the one derived from the catalogue.
std::uint16_t chip_identifier(const SocketSetup& socket, DeviceRef device) {
  return socket.identifier.value_or(default_identifier(device));
}

bool has_identifier(const catalogue::DeviceCatalogue& catalogue, DeviceRef device) {
  return catalogue.device(device.manufacturer, device.type).device_class == catalogue::kEeprom;
}

std::string cells_of(const catalogue::DeviceCatalogue& catalogue, DeviceRef device) {
  const std::uint32_t size = catalogue.device(device.manufacturer, device.type).size;
  // The last cell is one below the size: a device of 0x8000 cells runs to 7FFF.
  return "0 to " + hex(size - 1) + ", the cells of " + device_name(catalogue, device);
}

std::string cells_beyond(const AddressRange& cells, const std::string& chip_cells) {
  return bad("address or range", range_text(cells), chip_cells);
}

// Returns an empty string when the cells fit, otherwise the message. Only the last cell is
// compared, as a range does not run backwards. For a size of 0x8000, 7FFF passes and 8000 is
// refused.
std::string check_cells(const catalogue::DeviceCatalogue& catalogue, const SocketSetup& socket,
                        const AddressRange& cells) {
  if (socket.holds == SocketSetup::Holds::device) {
    if (cells.last < catalogue.device(socket.device.manufacturer, socket.device.type).size) return {};
    return cells_beyond(cells, cells_of(catalogue, socket.device));
  }
  // With auto or none the socket names no device of its own, so the largest device of the
  // catalogue sets the limit.
  const DeviceRef largest = largest_device(catalogue);
  const std::uint32_t size = catalogue.device(largest.manufacturer, largest.type).size;
  if (cells.last < size) return {};
  return cells_beyond(cells, "0 to " + hex(size - 1) + ", the cells of the largest device");
}

// Gathers the cells of all three kinds of fault that name addresses and returns the message for
// the first range that does not fit. The order is by kind, not the order in which the faults were
// added.
std::string check_fault_cells(const catalogue::DeviceCatalogue& catalogue, const SocketSetup& socket) {
  std::vector<AddressRange> ranges;
  for (const auto& p : socket.faults.pulses_needed) ranges.push_back(p.cells);
  for (const auto& st : socket.faults.stuck_bits) ranges.push_back(st.cells);
  ranges.insert(ranges.end(), socket.faults.erase_resistant.begin(), socket.faults.erase_resistant.end());
  for (const AddressRange& r : ranges) {
    if (std::string why = check_cells(catalogue, socket, r); !why.empty()) return why;
  }
  return {};
}

std::string device_name(const catalogue::DeviceCatalogue& catalogue, DeviceRef device) {
  return std::string(catalogue.manufacturer_name(device.manufacturer)) + ":" +
         catalogue.device(device.manufacturer, device.type).name;
}

std::optional<DeviceRef> find_device(const catalogue::DeviceCatalogue& catalogue, std::string_view name) {
  const auto found = catalogue::find_device_named(catalogue, name);
  if (!found) return std::nullopt;
  return DeviceRef{found->manufacturer, found->device};
}

// Both names must match exactly, case included. After a manufacturer without the device the search
// goes on through the rest of the list.
std::optional<DeviceRef> find_device(const catalogue::DeviceCatalogue& catalogue,
                                     std::string_view manufacturer, std::string_view device) {
  for (int m = 0; m < catalogue.manufacturer_count(); ++m) {
    if (catalogue.manufacturer_name(m) != manufacturer) continue;
    for (int d = 0; d < catalogue.device_count(m); ++d) {
      if (catalogue.device(m, d).name == device) return DeviceRef{m, d};
    }
  }
  return std::nullopt;
}

std::string image_file_name(const catalogue::DeviceCatalogue& catalogue, DeviceRef device) {
  std::string name = std::string(catalogue.manufacturer_name(device.manufacturer)) + "-" +
                     catalogue.device(device.manufacturer, device.type).name + ".bin";
  // A slash would be taken as a directory separator, so it becomes an underscore, as does a space.
  for (char& c : name) {
    if (c == '/' || c == ' ') c = '_';
  }
  return name;
}

// words starts with the kind of fault, without "fault" or the socket number. The result is empty
// on success and a message otherwise, and the socket is changed only after every word has been
// accepted. Faults with cells add up: a second "stuck" joins the first. Whether the cells fit the
// chip is not tested here; check_cells and check_fault_cells do that.
std::string add_fault(SocketSetup& socket, const std::vector<std::string_view>& words) {
  if (words.empty()) return "no fault named";
  const std::string_view kind = words[0];
  // count includes the kind itself, so 1 means the kind stands alone.
  auto expect = [&](std::size_t count, const char* usage) -> std::string {
    if (words.size() == count) return {};
    return "fault " + std::string(kind) + " takes " + usage;
  };
  if (kind == "none") {
    if (auto e = expect(1, "nothing more"); !e.empty()) return e;
    // missing and key_held are kept outside faults, so they need clearing separately. What the
    // socket holds and its identifier stay as they were.
    socket.faults = {};
    socket.missing = false;
    socket.key_held = false;
    return {};
  }
  if (kind == "missing" || kind == "key-held") {
    if (auto e = expect(1, "nothing more"); !e.empty()) return e;
    (kind == "missing" ? socket.missing : socket.key_held) = true;
    return {};
  }
  if (kind == "pulses" || kind == "stuck" || kind == "no-erase") {
    const bool with_value = kind != "no-erase";
    if (auto e = expect(with_value ? 3 : 2, kind == "pulses"  ? "ADDR[-ADDR] COUNT"
                                            : kind == "stuck" ? "ADDR[-ADDR] BITS"
                                                              : "ADDR[-ADDR]");
        !e.empty())
      return e;
    std::string error;
    const auto cells = read_cells(words[1], error);
    if (!cells) return error;
    if (kind == "pulses") {
      const auto count = parse_decimal(words[2], 1, 1000);
      if (!count) return bad("pulse count", words[2], "1 to 1000");
      socket.faults.pulses_needed.push_back({*cells, *count});
    } else if (kind == "stuck") {
      const auto bits = parse_hex_number(words[2]);
      // A mask of 0 would name no bit, and one above 0xFF would not fit the byte it is stored in.
      if (!bits || *bits == 0 || *bits > 0xFF) return bad("bit mask", hex_word(words[2]), "01 to FF");
      socket.faults.stuck_bits.push_back({*cells, static_cast<std::uint8_t>(*bits)});
    } else {
      socket.faults.erase_resistant.push_back(*cells);
    }
    return {};
  }
  return "unknown fault " + host::quoted(kind);
}

// A missing chip overrides whatever the socket is said to hold. An auto socket follows the
// selected device, so it has no chip while none is selected.
std::optional<DeviceRef> chip_device(const SocketSetup& socket, std::optional<DeviceRef> selected) {
  if (socket.missing) return std::nullopt;
  switch (socket.holds) {
    case SocketSetup::Holds::auto_chip:
      return selected;
    case SocketSetup::Holds::device:
      return socket.device;
    case SocketSetup::Holds::none:
      break;
  }
  return std::nullopt;
}

// Lists the faults on one line in the words add_fault accepts, separated by commas, or gives
// "none".
std::string describe_faults(const SocketSetup& socket) {
  std::string text;
  auto add = [&text](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
  if (socket.missing) add("missing");
  if (socket.key_held) add("key-held");
  for (const auto& p : socket.faults.pulses_needed)
    add("pulses " + range_text(p.cells) + " " + std::to_string(p.count));
  for (const auto& s : socket.faults.stuck_bits) add("stuck " + range_text(s.cells) + " " + hex(s.bits, 2));
  for (const auto& r : socket.faults.erase_resistant) add("no-erase " + range_text(r));
  return text.empty() ? "none" : text;
}

// Writes each socket's line followed by its fault lines, with sockets numbered from 1 as
// read_socket expects. A new kind of fault has to be added here, in describe_faults and in
// add_fault alike, or it would be lost when a setup is saved.
std::string format_bench_setup(const catalogue::DeviceCatalogue& catalogue, const BenchSetup& setup) {
  std::string text = "# The simulated card's bench: jumpers, chips and faults.\n";
  text += "base " + hex(setup.base, 3) + "\n";
  text += "variant " + std::to_string(setup.variant) + "\n";
  for (int s = 0; s < bench_sockets; ++s) {
    const SocketSetup& socket = setup.sockets[static_cast<std::size_t>(s)];
    const std::string number = std::to_string(s + 1);
    text += "socket " + number + " ";
    switch (socket.holds) {
      case SocketSetup::Holds::auto_chip:
        text += "auto";
        break;
      case SocketSetup::Holds::none:
        text += "none";
        break;
      case SocketSetup::Holds::device:
        text += device_name(catalogue, socket.device);
        // Only an identifier set explicitly is written; a derived one is left out, so it goes on
        // following the catalogue.
        if (socket.identifier) text += " id=" + hex(*socket.identifier, 4);
        break;
    }
    text += "\n";
    const std::string fault = "fault " + number + " ";
    if (socket.missing) text += fault + "missing\n";
    if (socket.key_held) text += fault + "key-held\n";
    for (const auto& p : socket.faults.pulses_needed)
      text += fault + "pulses " + range_text(p.cells) + " " + std::to_string(p.count) + "\n";
    for (const auto& st : socket.faults.stuck_bits)
      text += fault + "stuck " + range_text(st.cells) + " " + hex(st.bits, 2) + "\n";
    for (const auto& r : socket.faults.erase_resistant) text += fault + "no-erase " + range_text(r) + "\n";
  }
  return text;
}

// Stops at the first bad line and then returns nothing, with the line number and reason in error.
// Settings that the text does not mention keep the defaults of BenchSetup, so empty text gives the
// default bench.
std::optional<BenchSetup> parse_bench_setup(const catalogue::DeviceCatalogue& catalogue,
                                            std::string_view text, std::string& error) {
  BenchSetup setup;
  // The cells of each fault, and its line: they are checked against the chip
  // of its socket once the whole file has said what the sockets hold.
  struct Placed {
    int line;
    int socket;
    AddressRange cells;
  };
  std::vector<Placed> placed;
  int line_number = 0;
  auto fail = [&](int line, const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline. Without the separate case, npos + 1 would wrap to 0,
    // nothing would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines and comments are skipped, so that the numbers in messages match
    // the text.
    ++line_number;
    const std::vector<std::string_view> words = split_words(line);
    // A # starts a comment only at the first word; further along a line it is read as part of the
    // setting.
    if (words.empty() || words[0].front() == '#') continue;
    std::string why;
    const std::string_view key = words[0];
    if (key == "base" || key == "variant") {
      if (words.size() != 2) return fail(line_number, std::string(key) + " takes one value");
      if (key == "base") {
        const auto base = read_base(words[1], why);
        if (!base) return fail(line_number, why);
        setup.base = *base;
      } else {
        const auto variant = read_variant(words[1], why);
        if (!variant) return fail(line_number, why);
        setup.variant = *variant;
      }
      continue;
    }
    if (key != "socket" && key != "fault") return fail(line_number, "unknown setting " + host::quoted(key));
    if (words.size() < 3) return fail(line_number, std::string(key) + " needs a socket number and more");
    const auto number = read_socket(words[1], why);
    if (!number) return fail(line_number, why);
    SocketSetup& socket = setup.sockets[static_cast<std::size_t>(*number)];
    if (key == "socket") {
      if (words.size() != 3 && words.size() != 4) return fail(line_number, "socket takes one chip");
      // A later line for the same socket replaces the earlier one, and an identifier given for the
      // previous chip must not pass to the new one. Faults already set for the socket remain.
      socket.identifier.reset();
      if (words[2] == "auto") {
        socket.holds = SocketSetup::Holds::auto_chip;
      } else if (words[2] == "none") {
        socket.holds = SocketSetup::Holds::none;
      } else if (const auto device = read_device(catalogue, words[2], why)) {
        socket.holds = SocketSetup::Holds::device;
        socket.device = *device;
      } else {
        return fail(line_number, why);
      }
      if (words.size() == 4) {
        socket.identifier = read_identifier(catalogue, words[3], socket.holds, socket.device, why);
        if (!socket.identifier) return fail(line_number, why);
      }
      continue;
    }
    const std::vector<std::string_view> fault(words.begin() + 2, words.end());
    if (why = add_fault(socket, fault); !why.empty()) return fail(line_number, why);
    if (fault[0] == "none") {
      // The cleared faults must leave this list too, or the check at the end would refuse the text
      // over a fault that no longer exists.
      std::erase_if(placed, [&](const Placed& p) { return p.socket == *number; });
    } else if (const auto cells = fault.size() > 1 ? parse_address_range(fault[1]) : std::nullopt) {
      placed.push_back({line_number, *number, *cells});
    }
  }
  for (const Placed& p : placed) {
    const std::string why =
        check_cells(catalogue, setup.sockets[static_cast<std::size_t>(p.socket)], p.cells);
    if (!why.empty()) return fail(p.line, why);
  }
  return setup;
}

}  // namespace kordex::sim
