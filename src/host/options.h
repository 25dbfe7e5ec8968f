// The command line: the program's own words ("/BW" and anything else that
// does not start with "--", kept for the program to scan) and the host
// options that start with "--".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/printers.h"

namespace kordex::host {

enum class SimSpeed { real, virtual_time };
// The card behind the port bus: the simulated one, or the real one on the
// PC's I/O ports.
enum class CardKind { sim, ports };

struct Options {
  std::vector<std::string> words;  // every argument, in order, as given
  std::optional<std::uint32_t> memory_kb;
  std::vector<std::pair<char, std::filesystem::path>> drives;
  // LPT1 to LPT3: the defaults, or what --lpt set.
  PrinterDestinations printers = default_printer_destinations();
  SimSpeed sim_speed = SimSpeed::real;
  CardKind card = CardKind::sim;
  // The simulated card's directory; none: the default one.
  std::optional<std::filesystem::path> sim_dir;
  bool list_devices = false;
  bool help = false;
  bool version = false;
};

// The largest --memory, in KB.
inline constexpr std::uint32_t max_memory_kb = 4 * 1024 * 1024;

struct ParsedOptions {
  Options options;
  std::string error;  // one line naming what is wrong; empty when parsed
};

// The arguments with "--card sim" (an option and its value as the next
// word) written as "--card=sim".
std::vector<std::string> join_option_values(const std::vector<std::string>& args);

// "kordex [OPTION]... sim VERB ...": the words kordex sim takes (the options
// before "sim", then what follows it); nullopt when the first word that is
// not an option is not "sim".
std::optional<std::vector<std::string>> sim_command_words(const std::vector<std::string>& args);
// The same for any verb of kordex ("run", "record", ...).
std::optional<std::vector<std::string>> verb_words(const std::vector<std::string>& args,
                                                   std::string_view verb);
// The same for "kordex [OPTION]... record ...".
std::optional<std::vector<std::string>> record_command_words(const std::vector<std::string>& args);

ParsedOptions parse_options(const std::vector<std::string>& args);

// The text of --help.
std::string usage_text();

}  // namespace kordex::host
