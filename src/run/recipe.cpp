/*
 * Turns a job into TOML text and back, tying it to the SHA-256 of its data file. On the way in,
 * read_recipe fetches the text and parse_recipe checks it key by key into a JobRequest;
 * recipe_hash_mismatch comes later, once the data has been loaded and hashed. On the way out,
 * run_recipe_command builds a job from command words and recipe_text hashes the file and formats
 * the table. The two directions share no state but must agree on spelling: a form that recipe_text
 * writes has to be one that parse_recipe accepts. Failures in reading or building a recipe come
 * back as nullopt with a line in `error`.
 */
#include "run/recipe.h"

#include <toml++/toml.h>

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "host/quoted.h"
#include "host/sha256.h"

namespace kordex::run {
namespace {

// A key added here also needs a branch in parse_recipe and a place in its error text: without a
// branch, a text value would be accepted and then dropped.
constexpr std::array<const char*, 11> known_keys = {"device", "algorithm", "mode",  "zone", "file",  "format",
                                                    "offset", "fill",      "steps", "id",   "sha256"};

// The length must match exactly, so an empty or longer text fails. Callers rely on this before
// they dereference hex_number's result. The cast to unsigned char matters because isxdigit is
// undefined for negative values.
bool is_hex_digits(std::string_view text, std::size_t digits) {
  return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

}  // namespace

std::optional<Recipe> read_recipe(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  std::optional<std::string> text;
  // Checked before opening: a directory is refused, and so is a FIFO, whose open could wait for a
  // writer. With `ec`, a missing path gives false instead of an exception.
  if (std::filesystem::is_regular_file(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::string read{std::istreambuf_iterator<char>(in), {}};
    if (!in.bad()) text = std::move(read);
  }
  if (!text) {
    error = "recipe " + host::quoted(path.string()) + ": not a file that can be read";
    return std::nullopt;
  }
  return parse_recipe(*text, path, error);
}

// Stops at the first problem found, so `error` holds one complaint. The text may come from
// anywhere; `path` is used only for messages and for placing a relative data file.
std::optional<Recipe> parse_recipe(std::string_view toml_text, const std::filesystem::path& path,
                                   std::string& error) {
  const std::string where = "recipe " + host::quoted(path.string());
  toml::table table;
  try {
    table = toml::parse(toml_text, path.string());
  } catch (const toml::parse_error& problem) {
    // The parser quotes what it saw, control characters and all: the line
    // shows them as printable text.
    error = where + ", line " + std::to_string(problem.source().begin.line) + ": " +
            host::printable(std::string(problem.description()));
    return std::nullopt;
  }
  Recipe recipe;
  JobRequest& job = recipe.job;
  // Returns nullopt so that a check can set the message and leave in one statement.
  const auto bad = [&](const std::string& key, const std::string& why) {
    error = where + ": " + key + " " + why;
    return std::nullopt;
  };
  for (const auto& [key, value] : table) {
    const std::string name(key.str());
    if (std::find_if(known_keys.begin(), known_keys.end(), [&](const char* k) { return name == k; }) ==
        known_keys.end()) {
      return bad(host::quoted(name),
                 "is no key of a recipe (device, algorithm, mode, zone, file, format, "
                 "offset, fill, steps, id, sha256)");
    }
    if (name == "steps") {
      const toml::array* list = value.as_array();
      if (list == nullptr) return bad(name, "must be a list of steps, for example [\"auto\"]");
      for (const toml::node& item : *list) {
        const auto word = item.value<std::string>();
        const auto step = word ? step_named(*word) : std::nullopt;
        // Two cases end here: an item that is not a string, such as 5, and a string that
        // step_named does not know. An empty list passes and leaves the steps empty; run_gang_job
        // then needs steps from the command line.
        if (!step) {
          return bad(name, "holds " + (word ? host::quoted(*word) : std::string("a value that is no text")) +
                               ": a step is blank, erase, program, verify, read=FILE or auto");
        }
        job.steps.push_back(*step);
      }
      continue;
    }
    // Numbers must be quoted too. A bare 100 would be a decimal TOML integer, while the text "100"
    // is read as hexadecimal, 256.
    const auto text = value.value<std::string>();
    if (!text) return bad(name, "must be a text in quotes");
    if (name == "device") {
      job.device = *text;
    } else if (name == "algorithm") {
      job.algorithm = *text;
    } else if (name == "mode") {
      job.mode = mode_named(*text);
      if (!job.mode)
        return bad(name, "must be 0 to 7 or normal, split2, split4, divide2, divide4, even, odd, hilo");
    } else if (name == "zone") {
      job.zone = zone_named(*text);
      if (!job.zone) return bad(name, "must be START-END or START-END@DEVSTART in hexadecimal");
    } else if (name == "file") {
      const std::filesystem::path file(*text);
      // For a recipe at jobs/a.toml, "image.hex" becomes jobs/image.hex, whatever the current
      // directory is. An absolute name is kept as it is.
      job.file = file.is_absolute() ? file : path.parent_path() / file;
    } else if (name == "format") {
      job.format = format_named(*text);
      if (!job.format) return bad(name, "must be bin, intel or motorola");
    } else if (name == "offset") {
      job.offset = hex_number(*text);
      if (!job.offset) return bad(name, "must be 1 to 8 hexadecimal digits");
    } else if (name == "fill") {
      job.fill = fill_named(*text);
      if (!job.fill) return bad(name, "must be 00, ff or keep");
    } else if (name == "id") {
      if (!is_hex_digits(*text, 4))
        return bad(name, "must be 4 hexadecimal digits, the manufacturer's code first");
      // Four hexadecimal digits are at most FFFF, so the cast to 16 bits loses nothing.
      job.flash_id = static_cast<std::uint16_t>(*hex_number(*text));
    } else if (name == "sha256") {
      if (!is_hex_digits(*text, 64)) return bad(name, "must be 64 hexadecimal digits");
      recipe.sha256 = *text;
      // recipe_hash_mismatch compares the hashes as plain text, so upper-case digits are folded
      // here.
      std::transform(recipe.sha256.begin(), recipe.sha256.end(), recipe.sha256.begin(),
                     [](unsigned char c) { return std::tolower(c); });
    }
  }
  // Required keys are checked after the loop, when every key has been seen. An empty sha256 can
  // only mean that the key was absent, since an accepted value has 64 digits.
  if (!job.file) return bad("file", "is missing: a recipe is locked to its file");
  if (recipe.sha256.empty()) return bad("sha256", "is missing: a recipe is locked to its file by it");
  return recipe;
}

// Needs a recipe whose job.file is set, as parse_recipe ensures, because the message dereferences
// it. `loaded_sha256` should come from the bytes actually loaded, which is why run_gang_job calls
// this after job.load.
std::string recipe_hash_mismatch(const Recipe& recipe, const std::string& loaded_sha256) {
  if (loaded_sha256 == recipe.sha256) return {};
  return "the recipe's file " + host::quoted(recipe.job.file->string()) + " has changed: its SHA-256 is " +
         loaded_sha256 + ", the recipe's " + recipe.sha256;
}

// The hash is taken from job.file, but the name stored is `file_as_written`. The caller must see
// that both lead to the same file once the name is resolved beside the recipe.
std::optional<std::string> recipe_text(const JobRequest& job, const std::string& file_as_written,
                                       std::string& error) {
  const std::optional<std::string> sha = host::sha256_of_file(*job.file);
  if (!sha) {
    error = host::quoted(job.file->string()) + ": not a file that can be read";
    return std::nullopt;
  }
  toml::table table;
  if (job.device) table.insert("device", *job.device);
  if (job.algorithm) table.insert("algorithm", *job.algorithm);
  if (job.mode) table.insert("mode", mode_word(*job.mode));
  if (job.zone) table.insert("zone", zone_word(*job.zone));
  table.insert("file", file_as_written);
  if (job.format) table.insert("format", format_word(*job.format));
  if (job.offset) {
    std::array<char, 12> text{};
    (void)std::snprintf(text.data(), text.size(), "%X", *job.offset);
    table.insert("offset", std::string(text.data()));
  }
  if (job.fill) table.insert("fill", fill_word(*job.fill));
  // Padded to four digits because parse_recipe accepts no other length: 1F is written as "001F".
  if (job.flash_id) {
    std::array<char, 8> text{};
    (void)std::snprintf(text.data(), text.size(), "%04X", *job.flash_id);
    table.insert("id", std::string(text.data()));
  }
  toml::array steps;
  for (const Step& step : job.steps) {
    // The file name of a read step is written as given; unlike the data file's name, it is not
    // made relative to the recipe.
    steps.push_back(step.kind == StepKind::read ? "read=" + step.read_file
                                                : std::string(step_name(step.kind)));
  }
  table.insert("steps", steps);
  table.insert("sha256", *sha);
  std::ostringstream text;
  text << "# kordex recipe: the job, locked to its file by the file's SHA-256.\n" << table << "\n";
  return text.str();
}

int run_recipe_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // A pass of its own, so that --help wins wherever it stands, even among words that would be
  // refused.
  for (const std::string& w : words) {
    if (w == "--help") {
      out << "usage: kordex recipe OUT --file=PATH [--device=MFR:NAME] [--algorithm=NAME]\n"
             "                     [--mode=NAME|0-7] [--zone=START-END[@DEVSTART]]\n"
             "                     [--format=bin|intel|motorola] [--offset=HEX] [--fill=00|ff|keep]\n"
             "                     [--id=XXXX] [STEP...]\n"
             "Writes a recipe for kordex run --recipe=OUT, locked to the file's SHA-256.\n"
             "The file's name is kept relative to OUT's directory when it lies below it.\n";
      return 0;
    }
  }
  std::vector<std::string> rest;
  std::optional<std::uint16_t> id;
  for (const std::string& w : words) {
    // --id is taken out before parse_job_words sees the rest. If it is repeated, the last one
    // counts, though each must be well formed.
    if (w.rfind("--id=", 0) == 0) {
      const std::string value = w.substr(5);
      if (!is_hex_digits(value, 4)) {
        err << "kordex recipe: " << host::quoted(w) << ": an id is 4 hexadecimal digits\n";
        return 2;
      }
      id = static_cast<std::uint16_t>(*hex_number(value));
    } else {
      rest.push_back(w);
    }
  }
  JobWords parsed = parse_job_words(rest);
  if (!parsed.error.empty()) {
    err << "kordex recipe: " << parsed.error << '\n';
    return 2;
  }
  // A lone word starting with "--" is refused as well, so a stray option does not become the name
  // of the output file.
  if (parsed.others.size() != 1 || parsed.others[0].rfind("--", 0) == 0) {
    err << "kordex recipe: give one OUT file and the job's options (see kordex recipe --help)\n";
    return 2;
  }
  if (!parsed.job.file) {
    err << "kordex recipe: --file=PATH is needed: a recipe is locked to its file\n";
    return 2;
  }
  parsed.job.flash_id = id;
  const std::filesystem::path out_path = parsed.others[0];
  // The file as the recipe keeps it: relative to the recipe's directory.
  std::error_code ec;
  // Both paths are made absolute first, since lexically_relative compares them as text only and
  // does not follow symbolic links.
  const std::filesystem::path base = std::filesystem::absolute(out_path, ec).parent_path();
  const std::filesystem::path file = std::filesystem::absolute(*parsed.job.file, ec);
  std::filesystem::path kept = file.lexically_relative(base);
  // With OUT in /w/jobs, /w/jobs/img/x.hex is kept as img/x.hex. /w/img/x.hex would give
  // ../img/x.hex, so its absolute path is stored instead.
  if (kept.empty() || *kept.begin() == "..") kept = file;
  std::string error;
  const std::optional<std::string> text = recipe_text(parsed.job, kept.string(), error);
  if (!text) {
    err << "kordex recipe: " << error << '\n';
    return 2;
  }
  // Opened only once the text is complete, because opening truncates: if the data file cannot be
  // read, an existing OUT keeps its contents.
  std::ofstream file_out(out_path, std::ios::binary | std::ios::trunc);
  file_out << *text;
  // Closed before the test because buffered bytes may reach the disk only now; a full disk can
  // show up first at this point. The test also catches a failed open.
  file_out.close();
  if (!file_out) {
    err << "kordex recipe: " << host::quoted(out_path.string()) << " could not be written\n";
    return 1;
  }
  return 0;
}

}  // namespace kordex::run
