/*
 * Reads the command line into host options and picks out the words meant for a verb such as sim or
 * record. Both paths first run join_option_values, so that the code after it meets an option and
 * its value as one word. parse_options then tests each word in turn and stops at the first bad
 * one, while verb_words looks for the first word that is not an option. Errors come back as text
 * in the result; nothing is printed here.
 */
#include "host/options.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "host/drives.h"

namespace kordex::host {
namespace {

// The options that take a value, given as --name=VALUE or as --name VALUE.
constexpr const char* options_with_values[] = {"--memory",    "--drive",    "--lpt",
                                               "--sim-speed", "--sim-dir",  "--card",
                                               "--since",     "--marginal", "--record"};

// Matches only the full name followed by "=", at the start of the argument. "--memory=" matches
// with an empty value, which the caller has to judge; on false, value is left as it was.
bool take_value(const std::string& arg, const std::string& name, std::string& value) {
  const std::string prefix = name + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

}  // namespace

// Joining a list that is already joined changes nothing: "--card=sim" no longer equals the bare
// name "--card".
std::vector<std::string> join_option_values(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < given.size(); ++i) {
    bool joined = false;
    for (const char* name : options_with_values) {
      // The next word is taken as the value whatever it looks like, even if it starts with "--". A
      // bare name at the very end has no value to take and is passed on as it stands.
      if (given[i] == name && i + 1 < given.size()) {
        args.push_back(given[i] + "=" + given[i + 1]);
        ++i;
        joined = true;
        break;
      }
    }
    if (!joined) args.push_back(given[i]);
  }
  return args;
}

// For the verb "sim", the words "--sim-dir bench sim list" give "--sim-dir=bench" and "list": the
// verb itself is dropped and the order of the rest is kept.
std::optional<std::vector<std::string>> verb_words(const std::vector<std::string>& given,
                                                   std::string_view verb) {
  // Joining must come before the search, or the value "bench" in "--sim-dir bench sim" would be
  // taken for the first word and the verb missed.
  const std::vector<std::string> args = join_option_values(given);
  // Only a leading "--" marks an option, so "/BW sim" has "/BW" as its first word and yields
  // nullopt.
  const auto first_word =
      std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) != 0; });
  if (first_word == args.end() || *first_word != verb) return std::nullopt;
  std::vector<std::string> words(args.begin(), first_word);
  words.insert(words.end(), first_word + 1, args.end());
  return words;
}

std::optional<std::vector<std::string>> sim_command_words(const std::vector<std::string>& given) {
  return verb_words(given, "sim");
}

std::optional<std::vector<std::string>> record_command_words(const std::vector<std::string>& given) {
  return verb_words(given, "record");
}

// On an error the options hold whatever was read before it, so a caller must look at error first.
// A repeated option replaces the earlier value, except --drive, which adds an entry each time.
ParsedOptions parse_options(const std::vector<std::string>& given) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  for (const std::string& arg : join_option_values(given)) {
    // Options are kept here as well as the program's own words, each in its joined form.
    o.words.push_back(arg);
    if (arg.rfind("--", 0) != 0) continue;  // the program's own words
    std::string value;
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--list-devices") {
      o.list_devices = true;
    } else if (take_value(arg, "--memory", value)) {
      std::uint32_t kb = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), kb);
      // The whole value must be digits: "64k" stops short of the end, "-1" is refused because the
      // type is unsigned, and a number too big for 32 bits sets ec.
      if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || kb > max_memory_kb) {
        parsed.error = "kordex: --memory needs a size in KB from 0 to " + std::to_string(max_memory_kb) +
                       ", for example --memory=64";
        return parsed;
      }
      // A size of 0 is a real cap, distinct from the unset optional, which means no cap.
      o.memory_kb = kb;
    } else if (take_value(arg, "--drive", value)) {
      // Three characters are the least that hold a letter, a colon and some path, so "D:" is
      // refused. The length test also guards the read of value[1] below, which is skipped when
      // letter is '\0'.
      const char letter = value.size() >= 3 ? drive_letter(value[0]) : '\0';
      if (letter == '\0' || value[1] != ':') {
        parsed.error = "kordex: --drive needs a drive letter and a directory, for example --drive=D:/data";
        return parsed;
      }
      o.drives.emplace_back(letter, value.substr(2));
    } else if (take_value(arg, "--lpt", value)) {
      // One digit and a colon: "2:|lp" gives printer 2 with destination "|lp". In "12:x" the
      // second character is no colon, so number becomes 0 and is refused.
      const int number = value.size() >= 3 && value[1] == ':' ? value[0] - '0' : 0;
      if (number < 1 || number > printer_count) {
        parsed.error =
            "kordex: --lpt needs a printer 1 to 3 and a destination, for example --lpt=1:/tmp/lpt1.txt or "
            "--lpt=2:|lp";
        return parsed;
      }
      o.printers[static_cast<std::size_t>(number - 1)] = value.substr(2);
    } else if (take_value(arg, "--sim-speed", value)) {
      if (value == "virtual") {
        o.sim_speed = SimSpeed::virtual_time;
      } else if (value == "real") {
        o.sim_speed = SimSpeed::real;
      } else {
        parsed.error = "kordex: --sim-speed must be virtual or real";
        return parsed;
      }
    } else if (take_value(arg, "--sim-dir", value)) {
      if (value.empty()) {
        parsed.error = "kordex: --sim-dir needs a directory, for example --sim-dir=bench";
        return parsed;
      }
      o.sim_dir = value;
    } else if (take_value(arg, "--card", value)) {
      if (value == "sim") {
        o.card = CardKind::sim;
      } else if (value == "ports") {
        o.card = CardKind::ports;
      } else {
        parsed.error = "kordex: --card must be sim or ports";
        return parsed;
      }
    } else {
      // A value option left without its value, such as a final "--card", also ends up here, as do
      // --since, --marginal and --record, which are joined above but have no branch in this chain.
      parsed.error = "kordex: unknown option " + arg + " (see kordex --help)";
      return parsed;
    }
  }
  // Checked after the loop because the two options may come in either order and a later one may
  // replace an earlier one.
  if (o.card == CardKind::ports && o.sim_speed == SimSpeed::virtual_time) {
    parsed.error = "kordex: --sim-speed=virtual cannot drive --card=ports: real chips need real time";
  }
  return parsed;
}

// The limits are written out by hand: 4194304 must agree with max_memory_kb, and the option list
// with parse_options.
std::string usage_text() {
  return "usage: kordex [/BW] [--card=sim|ports] [--sim-dir=DIR]\n"
         "              [--sim-speed=virtual|real] [--drive=X:DIR]... [--lpt=N:PATH]...\n"
         "              [--memory=KB] [--list-devices] [--help] [--version]\n"
         "       kordex sim [--sim-dir=DIR] VERB ...   (the simulated card's bench; kordex sim --help)\n"
         "       kordex run [OPTION]... STEP...   (a gang job without the screen; kordex run --help)\n"
         "       kordex recipe OUT --file=PATH [OPTION]... [STEP...]   (a job locked to its file)\n"
         "       kordex record [--since=DATE] [--csv | --marginal=PCT] [--record=PATH]\n"
         "                        (the production record; kordex record --help)\n"
         "\n"
         "Control program of the KORDEX gang programmer card.\n"
         "\n"
         "  /BW                  monochrome attributes, also on a colour terminal\n"
         "  --card=CARD          sim (default): the simulated card;\n"
         "                       ports: the real card on this PC's I/O ports 0x200-0x2FF\n"
         "                       (needs root or CAP_SYS_RAWIO; root is given up at once)\n"
         "  --sim-dir=DIR        where the simulated card keeps its bench and its chips\n"
         "                       (default $XDG_STATE_HOME/kordex/sim, ~/.local/state/kordex/sim)\n"
         "  --sim-speed=MODE     real (default): delays take real time;\n"
         "                       virtual: every delay unit is 1 us of a virtual clock\n"
         "                       (not with --card=ports: real chips need real time)\n"
         "  --drive=X:DIR        map DOS drive X: to host directory DIR (C: is the\n"
         "                       start-up directory and Z: is / unless remapped)\n"
         "  --lpt=N:PATH         print on LPTN (1 to 3) to PATH: a file (printouts go at\n"
         "                       its end), a device, or |command (|lp prints via CUPS);\n"
         "                       LPT1 to LPT3 are /dev/lp0 to /dev/lp2 otherwise\n"
         "  --memory=KB          cap the memory buffer block at KB kilobytes, 0 to 4194304\n"
         "                       (the block is 512 KB at most, less when memory is short)\n"
         "  --list-devices       print the device catalogue, one device a line, and exit\n"
         "  --help               this text\n"
         "  --version            the program's version\n"
         "\n"
         "The settings files gangset.dat and access.dat are read from and written to\n"
         "the directory kordex is started in. On the simulated card, F12 is the\n"
         "programmer's start key. An option's value may also follow it as the next\n"
         "word (--card sim). Options before \"sim\" go to kordex sim, and those before\n"
         "\"record\" to kordex record.\n";
}

}  // namespace kordex::host
