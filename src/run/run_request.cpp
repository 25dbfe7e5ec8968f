/*
 * Turns the words of a run command line into a request, or into a single error text. Control
 * enters at parse_run_words, which joins split options, passes the whole list to parse_job_words
 * for the job options and steps, then sorts the words left over into run options, words for the
 * host's parser and errors. The small readers (mode, format, fill, hexadecimal number, zone, step)
 * give nullopt for text they do not take, and the two parsers word the refusal. No file is opened
 * here: paths are only stored.
 */
#include "run/run_request.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "host/quoted.h"
#include "mapping/mapping.h"

namespace kordex::run {
namespace {

// kordex's own options that a run takes too; they go to the host's parser.
constexpr std::array<const char*, 5> host_options = {"--card", "--sim-dir", "--sim-speed", "--drive",
                                                     "--memory"};
// The options of a job, of a run and of the host that take a value.
constexpr std::array<const char*, 17> valued = {
    "--recipe", "--device",  "--algorithm", "--mode",  "--file",     "--format",
    "--offset", "--fill",    "--zone",      "--lot",   "--operator", "--json",
    "--card",   "--sim-dir", "--sim-speed", "--drive", "--memory"};

// Compares without regard to case; unequal lengths never match, so a prefix of a word is not taken
// for the word.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF, which a byte
    // above 7Fh can be where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "--name=value" split; nullopt for a word that is not of that form.
std::optional<std::pair<std::string, std::string>> option_value(const std::string& word) {
  if (word.rfind("--", 0) != 0) return std::nullopt;
  // The first "=" splits, so a value may hold more of them: "--file=a=b" gives "--file" and "a=b".
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return std::make_pair(word.substr(0, equals), word.substr(equals + 1));
}

// "--name value" joined to "--name=value" for the options that take one.
std::vector<std::string> joined(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The whole word must match, so "--mode=3" passes through unchanged. A new option with a value
    // has to be listed in `valued`, or its "--name VALUE" form stays two words; a flag listed
    // there would swallow the word after it.
    const bool takes = std::find(valued.begin(), valued.end(), std::string_view(words[i])) != valued.end();
    // An option that ends the list has no word to join and stays bare; without "=" it is no option
    // to parse_job_words and ends up among the others.
    if (takes && i + 1 < words.size()) {
      out.push_back(words[i] + "=" + words[i + 1]);
      // Skips the value just used: "--mode", "3", "blank" becomes "--mode=3", "blank", and 3 is
      // not read again as a step.
      ++i;
    } else {
      out.push_back(words[i]);
    }
  }
  return out;
}

}  // namespace

const char* step_name(StepKind kind) {
  switch (kind) {
    case StepKind::blank:
      return "blank";
    case StepKind::erase:
      return "erase";
    case StepKind::program:
      return "program";
    case StepKind::verify:
      return "verify";
    case StepKind::read:
      return "read";
    case StepKind::auto_run:
      return "auto";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::optional<int> mode_named(std::string_view text) {
  // Exactly one digit: "3" gives 3, while "03" goes on to the comparison with the mode words.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') return text[0] - '0';
  for (int m = 0; m < mapping::mode_count; ++m) {
    if (same_text(text, mode_word(m))) return m;
  }
  return std::nullopt;
}

namespace {

// The formats: the option's word, and the name a refusal gives.
struct FormatNames {
  FileFormat format;
  const char* word;
  const char* name;
};
// One row per format serves both reading and writing, so the word accepted and the word shown
// cannot drift apart.
constexpr std::array<FormatNames, 3> formats = {{
    {FileFormat::binary, "bin", "binary"},
    {FileFormat::intel, "intel", "Intel HEX"},
    {FileFormat::motorola, "motorola", "Motorola S"},
}};

const FormatNames& names_of(FileFormat format) {
  for (const FormatNames& f : formats) {
    if (f.format == format) return f;
  }
  // A format without a row in the table would be given binary's names, so a new enumerator needs
  // its row.
  return formats[0];
}

}  // namespace

std::optional<FileFormat> format_named(std::string_view text) {
  for (const FormatNames& f : formats) {
    if (same_text(text, f.word)) return f.format;
  }
  return std::nullopt;
}

const char* format_word(FileFormat format) { return names_of(format).word; }

const char* format_name(FileFormat format) { return names_of(format).name; }

// Both digits are needed for zeros: "0" is refused. What fill_word writes is read back here as the
// same fill.
std::optional<files::UnusedFill> fill_named(std::string_view text) {
  if (text == "00") return files::UnusedFill::zeros;
  if (same_text(text, "ff")) return files::UnusedFill::ones;
  if (same_text(text, "keep")) return files::UnusedFill::dont_care;
  return std::nullopt;
}

const char* fill_word(files::UnusedFill fill) {
  switch (fill) {
    case files::UnusedFill::zeros:
      return "00";
    case files::UnusedFill::ones:
      return "ff";
    case files::UnusedFill::dont_care:
      return "keep";
  }
  return "00";
}

std::optional<std::uint32_t> hex_number(std::string_view text) {
  // Eight digits fill 32 bits exactly; the limit keeps the shifts below from pushing out a leading
  // digit. Leading zeros count towards it, so "000000001" is refused.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    // A sign, a blank or the x of "0x" gives -1 and refuses the whole text.
    const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                      : (c >= 'a' && c <= 'f')                         ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                         ? c - 'A' + 10
                                                                       : -1;
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits: "1F" goes from 0 to 1, then to 1Fh (31).
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string hex6(std::uint32_t value) {
  // Six is a minimum width, not a cut: 1FFh gives "0001FF" and FFFFFFFFh all eight digits, which
  // fit here with the terminating null.
  std::array<char, 12> text{};
  (void)std::snprintf(text.data(), text.size(), "%06X", value);
  return text.data();
}

std::optional<ZoneRequest> zone_named(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Searching from the dash on leaves an earlier "@" in the start text, where hex_number refuses
  // it.
  const std::size_t at = text.find('@', dash);
  ZoneRequest zone;
  // For "100-1FF@2000" the dash is at 3 and the "@" at 7, so the start is "100" and the end the 7
  // - 3 - 1 = 3 characters "1FF".
  const auto start = hex_number(text.substr(0, dash));
  const auto end =
      hex_number(text.substr(dash + 1, at == std::string_view::npos ? text.npos : at - dash - 1));
  // Both ends belong to the zone, so an end equal to the start is accepted.
  if (!start || !end || *end < *start) return std::nullopt;
  zone.buffer_start = *start;
  zone.buffer_end = *end;
  if (at != std::string_view::npos) {
    zone.device_start = hex_number(text.substr(at + 1));
    // An "@" with nothing valid after it refuses the zone rather than counting as no device start.
    if (!zone.device_start) return std::nullopt;
  }
  return zone;
}

// The device start is written only when given, so zone_named reads the text back to an equal
// request.
std::string zone_word(const ZoneRequest& zone) {
  std::string text = hex6(zone.buffer_start) + "-" + hex6(zone.buffer_end);
  if (zone.device_start) text += "@" + hex6(*zone.device_start);
  return text;
}

// Step words must match in case. A bare "read" is not tried in the loop, and "read=" without a
// file name is refused by the size test.
std::optional<Step> step_named(std::string_view word) {
  for (const StepKind kind :
       {StepKind::blank, StepKind::erase, StepKind::program, StepKind::verify, StepKind::auto_run}) {
    if (word == step_name(kind)) return Step{kind, {}};
  }
  if (word.rfind("read=", 0) == 0 && word.size() > 5)
    return Step{StepKind::read, std::string(word.substr(5))};
  return std::nullopt;
}

// Goes through every word even after an error. A repeated option replaces the earlier value, while
// steps add up in the order given, repeats included.
JobWords parse_job_words(const std::vector<std::string>& words) {
  JobWords parsed;
  JobRequest& job = parsed.job;
  const auto refuse = [&](const std::string& word, const char* needs) {
    // Keeps the first refusal; later ones do not overwrite it.
    if (parsed.error.empty()) parsed.error = host::quoted(word) + ": " + needs;
  };
  for (const std::string& word : words) {
    const auto option = option_value(word);
    // "read=FILE" comes this way too, since option_value wants leading dashes.
    if (!option) {
      if (auto step = step_named(word)) {
        job.steps.push_back(*step);
      } else {
        parsed.others.push_back(word);
      }
      continue;
    }
    const auto& [name, value] = *option;
    if (name == "--device") {
      // Only the colon is checked; whether such a device exists is not decided here.
      if (value.find(':') == std::string::npos)
        refuse(word, "a device is MFR:NAME, as kordex --list-devices names it");
      job.device = value;
    } else if (name == "--algorithm") {
      job.algorithm = value;
    } else if (name == "--mode") {
      job.mode = mode_named(value);
      if (!job.mode)
        refuse(word, "a mode is 0 to 7 or normal, split2, split4, divide2, divide4, even, odd, hilo");
    } else if (name == "--file") {
      if (value.empty()) refuse(word, "a file is a path");
      job.file = value;
    } else if (name == "--format") {
      job.format = format_named(value);
      if (!job.format) refuse(word, "a format is bin, intel or motorola");
    } else if (name == "--offset") {
      job.offset = hex_number(value);
      if (!job.offset) refuse(word, "an offset is 1 to 8 hexadecimal digits");
    } else if (name == "--fill") {
      job.fill = fill_named(value);
      if (!job.fill) refuse(word, "a fill is 00, ff or keep");
    } else if (name == "--zone") {
      job.zone = zone_named(value);
      if (!job.zone)
        refuse(word, "a zone is START-END or START-END@DEVSTART in hexadecimal, END not below START");
    } else {
      parsed.others.push_back(word);
    }
  }
  return parsed;
}

ParsedRun parse_run_words(const std::vector<std::string>& given) {
  ParsedRun parsed;
  RunRequest& r = parsed.request;
  JobWords job = parse_job_words(joined(given));
  // Only the job member is moved from; `others` and `error` are still read below.
  r.job = std::move(job.job);
  // Job words are all judged before the others, so "--bogus --mode=9" reports the mode although
  // the unknown option stands first.
  parsed.error = job.error;
  for (const std::string& word : job.others) {
    // Words after the first error are not looked at, so the request and host_words may be
    // incomplete whenever `error` is set.
    if (!parsed.error.empty()) break;
    const auto option = option_value(word);
    const std::string name = option ? option->first : word;
    const std::string value = option ? option->second : std::string();
    bool host_option = false;
    // Compares the name alone, so a host option is passed on with or without a value, as the word
    // stood after joining.
    for (const char* h : host_options) host_option = host_option || name == h;
    if (host_option) {
      parsed.host_words.push_back(word);
    } else if (option && name == "--recipe") {
      r.recipe = value;
    } else if (option && name == "--lot") {
      r.lot = value;
    } else if (option && name == "--operator") {
      r.operator_name = value;
    } else if (option && name == "--json") {
      if (value.empty())
        parsed.error = host::quoted(word) + ": --json takes a file, or - for standard output";
      r.json = value;
    } else if (word == "--each-start") {
      // Flags are compared as whole words: "--each-start=1" does not match and is refused as an
      // unknown option.
      r.each_start = true;
    } else if (word == "--no-record") {
      r.no_record = true;
    } else if (word.rfind("--", 0) == 0) {
      parsed.error = "unknown option " + host::quoted(word) + " (see kordex run --help)";
    } else {
      parsed.error = "unknown step " + host::quoted(word) +
                     ": a step is blank, erase, program, verify, read=FILE or auto (see kordex run --help)";
    }
  }
  // With a recipe named, an empty step list is let through, so whoever takes the request must be
  // ready for one.
  if (parsed.error.empty() && r.job.steps.empty() && !r.recipe) {
    parsed.error = "no step to run: give one or more of blank, erase, program, verify, read=FILE, auto";
  }
  return parsed;
}

std::string run_usage_text() {
  return "usage: kordex run [--recipe=FILE] [--device=MFR:NAME] [--algorithm=NAME]\n"
         "                  [--mode=NAME|0-7] [--file=PATH] [--format=bin|intel|motorola]\n"
         "                  [--offset=HEX] [--fill=00|ff|keep] [--zone=START-END[@DEVSTART]]\n"
         "                  [--lot=TEXT] [--operator=TEXT] [--json=FILE|-] [--each-start]\n"
         "                  [--no-record] [--card=sim|ports] [--sim-dir=DIR] [--sim-speed=...]\n"
         "                  [--drive=X:DIR]... [--memory=KB] STEP...\n"
         "\n"
         "One gang job on the four sockets, without the screen. STEP is one of\n"
         "  blank      blank check          erase     erase (flash devices)\n"
         "  program    program and verify   verify    verify against the buffer\n"
         "  read=FILE  each socket's device into FILE ({socket} is its number)\n"
         "  auto       blank check, program and verify\n"
         "\n"
         "Without --recipe the device, its algorithm and the I/O base are those of\n"
         "gangset.dat in this directory, the mode Normal and the zone the whole device,\n"
         "unless --device, --algorithm, --mode or --zone say otherwise. program, verify\n"
         "and auto need --file or --recipe; the zone's bytes the file leaves out hold\n"
         "--fill's byte (00 by default).\n"
         "Exit status: 0 every socket in use passed every step; 1 a socket failed;\n"
         "2 bad arguments, recipe or file (nothing done to the card); 3 the card or the\n"
         "record cannot be used; 128 + the signal when stopped by SIGINT, SIGTERM, SIGHUP.\n";
}

}  // namespace kordex::run
