#include "sim/bench_setup.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "job/hex.h"

namespace kordex::sim {

namespace {

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) != 0) ++i;
    const std::size_t start = i;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])) == 0) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string hex(std::uint32_t value, int digits = 1) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string range_text(const AddressRange& r) {
  return r.first == r.last ? hex(r.first) : hex(r.first) + "-" + hex(r.last);
}

}  // namespace

std::optional<std::uint32_t> parse_hex_number(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = job::hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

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

std::optional<AddressRange> parse_address_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  const auto first = parse_hex_number(text.substr(0, dash));
  if (!first) return std::nullopt;
  if (dash == std::string_view::npos) return AddressRange{*first, *first};
  const auto last = parse_hex_number(text.substr(dash + 1));
  if (!last || *last < *first) return std::nullopt;
  return AddressRange{*first, *last};
}

std::string device_name(const catalogue::DeviceCatalogue& catalogue, DeviceRef device) {
  return std::string(catalogue.manufacturer_name(device.manufacturer)) + ":" +
         catalogue.device(device.manufacturer, device.type).name;
}

std::optional<DeviceRef> find_device(const catalogue::DeviceCatalogue& catalogue, std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view manufacturer = name.substr(0, colon);
  const std::string_view device = name.substr(colon + 1);
  for (int m = 0; m < catalogue.manufacturer_count(); ++m) {
    if (!same_text(catalogue.manufacturer_name(m), manufacturer)) continue;
    for (int d = 0; d < catalogue.device_count(m); ++d) {
      if (same_text(catalogue.device(m, d).name, device)) return DeviceRef{m, d};
    }
  }
  return std::nullopt;
}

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
  for (char& c : name) {
    if (c == '/' || c == ' ') c = '_';
  }
  return name;
}

std::string add_fault(SocketSetup& socket, const std::vector<std::string_view>& words) {
  if (words.empty()) return "no fault named";
  const std::string_view kind = words[0];
  auto expect = [&](std::size_t count, const char* usage) -> std::string {
    if (words.size() == count) return {};
    return std::string("fault ") + std::string(kind) + " takes " + usage;
  };
  if (kind == "none") {
    if (auto e = expect(1, "nothing more"); !e.empty()) return e;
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
    const auto cells = parse_address_range(words[1]);
    if (!cells) return "bad address or range \"" + std::string(words[1]) + "\" (hexadecimal, FIRST-LAST)";
    if (kind == "pulses") {
      const auto count = parse_decimal(words[2], 1, 1000);
      if (!count) return "bad pulse count \"" + std::string(words[2]) + "\" (1 to 1000)";
      socket.faults.pulses_needed.push_back({*cells, *count});
    } else if (kind == "stuck") {
      const auto bits = parse_hex_number(words[2]);
      if (!bits || *bits == 0 || *bits > 0xFF)
        return "bad bit mask \"" + std::string(words[2]) + "\" (01 to FF)";
      socket.faults.stuck_bits.push_back({*cells, static_cast<std::uint8_t>(*bits)});
    } else {
      socket.faults.erase_resistant.push_back(*cells);
    }
    return {};
  }
  return "unknown fault \"" + std::string(kind) + "\"";
}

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

std::optional<BenchSetup> parse_bench_setup(const catalogue::DeviceCatalogue& catalogue,
                                            std::string_view text, std::string& error) {
  BenchSetup setup;
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty() || words[0].front() == '#') continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(line_number) + ": " + why;
      return std::nullopt;
    };
    const std::string_view key = words[0];
    if (key == "base" || key == "variant") {
      if (words.size() != 2) return fail(std::string(key) + " takes one value");
      if (key == "base") {
        const auto base = parse_hex_number(words[1]);
        if (!base || *base > 0xFFFF) return fail("bad base \"" + std::string(words[1]) + "\"");
        setup.base = static_cast<std::uint16_t>(*base);
      } else {
        const auto variant = parse_decimal(words[1], 0, 1);
        if (!variant) return fail("variant is 0 or 1");
        setup.variant = *variant;
      }
      continue;
    }
    if (key != "socket" && key != "fault") return fail("unknown setting \"" + std::string(key) + "\"");
    if (words.size() < 3) return fail(std::string(key) + " needs a socket number and more");
    const auto number = parse_decimal(words[1], 1, bench_sockets);
    if (!number) return fail("socket numbers are 1 to 4");
    SocketSetup& socket = setup.sockets[static_cast<std::size_t>(*number - 1)];
    if (key == "socket") {
      if (words.size() != 3) return fail("socket takes one chip");
      if (words[2] == "auto") {
        socket.holds = SocketSetup::Holds::auto_chip;
      } else if (words[2] == "none") {
        socket.holds = SocketSetup::Holds::none;
      } else if (const auto device = find_device(catalogue, words[2])) {
        socket.holds = SocketSetup::Holds::device;
        socket.device = *device;
      } else {
        return fail("no device \"" + std::string(words[2]) + "\" in the catalogue");
      }
      continue;
    }
    const std::vector<std::string_view> fault(words.begin() + 2, words.end());
    if (std::string why = add_fault(socket, fault); !why.empty()) return fail(why);
  }
  return setup;
}

}  // namespace kordex::sim
