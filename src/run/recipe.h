// A recipe: a job written down once, locked to the file it programs by
// that file's SHA-256, so that a line cannot program a changed file by
// mistake. A small TOML file:
//
//   device = "INTEL:27C080"      file = "image.hex"    (relative to the recipe)
//   algorithm = "QUICK"          format = "intel"      offset = "0"
//   mode = "normal"              fill = "ff"           zone = "0-FFFFF@0"
//   steps = ["auto"]             id = "89A2"           (flash devices)
//   sha256 = "..."
//
// Every key but file and sha256 may be left out; a key it does not know is
// refused, never ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_request.h"

namespace kordex::run {

struct Recipe {
  JobRequest job;  // job.file as the recipe names it, made relative to the recipe's directory
  std::string sha256;
};

// The recipe of `path`; nullopt with one line in `error` naming the file and
// what is wrong (a TOML error with its line, an unknown key, a bad value).
std::optional<Recipe> read_recipe(const std::filesystem::path& path, std::string& error);
// The same from the recipe's text, as read from `path` (which names it in
// the errors and places a relative file beside it).
std::optional<Recipe> parse_recipe(std::string_view text, const std::filesystem::path& path,
                                   std::string& error);

// Empty when the bytes loaded from the recipe's file have the SHA-256 it
// was locked to; else one line naming both hashes.
std::string recipe_hash_mismatch(const Recipe& recipe, const std::string& loaded_sha256);

// The TOML text of a recipe for `job` (whose file must be given), with the
// file's SHA-256; nullopt with `error` when the file cannot be read.
// `file_as_written` is the file's name as the recipe keeps it.
std::optional<std::string> recipe_text(const JobRequest& job, const std::string& file_as_written,
                                       std::string& error);

// kordex recipe OUT --file=PATH [job options] [STEP...]: writes a recipe.
// Returns the exit status (0 written, 2 bad arguments or file, 1 OUT not
// written).
int run_recipe_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace kordex::run
