// The command line: the program's own words ("/BW" and anything else that
// does not start with "--", kept for the program to scan) and the host
// options that start with "--".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kordex::host {

enum class SimSpeed { real, virtual_time };
// The card behind the port bus: the simulated one, or the real one on the
// PC's I/O ports.
enum class CardKind { sim, ports };

struct Options {
  std::vector<std::string> words;  // every argument, in order, as given
  std::optional<std::uint32_t> memory_kb;
  std::vector<std::pair<char, std::filesystem::path>> drives;
  SimSpeed sim_speed = SimSpeed::real;
  CardKind card = CardKind::sim;
  // The simulated card's directory; none: the default one.
  std::optional<std::filesystem::path> sim_dir;
  bool list_devices = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // one line naming what is wrong; empty when parsed
};

ParsedOptions parse_options(const std::vector<std::string>& args);

// The text of --help.
std::string usage_text();

}  // namespace kordex::host
