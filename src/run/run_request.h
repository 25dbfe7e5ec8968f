// What `kordex run` is asked to do: the job (device, algorithm, mode, zone,
// file and how to load it), who runs it and for which lot, where the results
// go, and the steps, in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/fill.h"
#include "ops/operation_log.h"

namespace kordex::run {

enum class StepKind { blank, erase, program, verify, read, auto_run };

struct Step {
  StepKind kind = StepKind::blank;
  std::string read_file;  // read=FILE: "{socket}" stands for the socket number
  friend bool operator==(const Step&, const Step&) = default;
};

// The step's word: "blank", "erase", "program", "verify", "read", "auto".
[[nodiscard]] const char* step_name(StepKind kind);

struct ZoneRequest {
  std::uint32_t buffer_start = 0;
  std::uint32_t buffer_end = 0;
  std::optional<std::uint32_t> device_start;
  friend bool operator==(const ZoneRequest&, const ZoneRequest&) = default;
};

// "bin", "intel", "motorola" as the LOAD dialogue's B, I and M.
enum class FileFormat : char { binary = 'B', intel = 'I', motorola = 'M' };

struct JobRequest {
  std::optional<std::string> device;  // MFR:NAME
  std::optional<std::string> algorithm;
  std::optional<int> mode;  // 0 to 7
  std::optional<std::filesystem::path> file;
  std::optional<FileFormat> format;
  std::optional<std::uint32_t> offset;
  std::optional<files::UnusedFill> fill;
  std::optional<ZoneRequest> zone;
  std::optional<std::uint16_t> flash_id;  // the recipe's id
  std::vector<Step> steps;
};

struct RunRequest {
  std::optional<std::filesystem::path> recipe;
  JobRequest job;
  std::string lot;
  std::string operator_name;
  std::optional<std::string> json;  // a file, or "-" for standard output
  bool each_start = false;
  bool no_record = false;
};

// The mode a --mode value names: a digit 0 to 7, or the mode's name in any
// case ("normal", "split2", "split4", "divide2", "divide4", "even", "odd",
// "hilo").
[[nodiscard]] std::optional<int> mode_named(std::string_view text);
// Its word, the one the production record keeps.
using ops::mode_word;
[[nodiscard]] std::optional<FileFormat> format_named(std::string_view text);
[[nodiscard]] const char* format_word(FileFormat format);
// As a refusal names it: "binary", "Intel HEX", "Motorola S".
[[nodiscard]] const char* format_name(FileFormat format);
[[nodiscard]] std::optional<files::UnusedFill> fill_named(std::string_view text);
[[nodiscard]] const char* fill_word(files::UnusedFill fill);
// START-END[@DEVSTART], hexadecimal.
[[nodiscard]] std::optional<ZoneRequest> zone_named(std::string_view text);
[[nodiscard]] std::string zone_word(const ZoneRequest& zone);
// A whole hexadecimal number of 1 to 8 digits.
[[nodiscard]] std::optional<std::uint32_t> hex_number(std::string_view text);
// An address as the lines and messages give it: six hexadecimal digits at
// least.
[[nodiscard]] std::string hex6(std::uint32_t value);
// A step word; nullopt when it is none.
[[nodiscard]] std::optional<Step> step_named(std::string_view word);

// The job's own options (--device ... --zone) and the step words. `others`
// keeps every other word, in order; `error` names the first job word that is
// wrong.
struct JobWords {
  JobRequest job;
  std::vector<std::string> others;
  std::string error;
};
JobWords parse_job_words(const std::vector<std::string>& words);

struct ParsedRun {
  RunRequest request;
  std::vector<std::string> host_words;  // --card, --sim-dir, ...: for the host's own parser
  std::string error;
};
// The words after "run" (options may also be given as "--name VALUE").
ParsedRun parse_run_words(const std::vector<std::string>& words);

// The text of kordex run --help.
[[nodiscard]] std::string run_usage_text();

}  // namespace kordex::run
