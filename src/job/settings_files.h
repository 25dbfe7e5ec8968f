// The two settings files of the start-up directory.
//
// "gangset.dat": five lines, one 16-bit hexadecimal value each (I/O base
// index, manufacturer, device, algorithm, buffer structure), written with
// upper-case digits and CR LF line ends. "access.dat": the I/O base index
// alone, no line end; it is only ever updated, never created, and its value
// wins over line 1 of "gangset.dat".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives.h"

namespace kordex::job {

inline constexpr const char* gangset_file_name = "gangset.dat";
inline constexpr const char* access_file_name = "access.dat";

// Reads values the way "%hx\n" does, one per line: white space skipped, then
// hexadecimal digits. Reading stops at the end of the text, or at the first
// line that does not start with a number (it and every later line count as
// not read). A value that does not fit 16 bits, or has a minus sign, is read
// but out of every range.
std::vector<std::optional<std::uint32_t>> scan_hex_lines(std::string_view text, int max_lines);

// The text of "gangset.dat" for these five values.
std::string gangset_text(const std::int16_t (&values)[5]);

// Reads a whole small file (its first 4 KB); empty optional when it does not
// open or is not a regular file (a FIFO, a directory, a device), which never
// blocks.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

// What the settings files hold, as start-up reads them: the five values of
// "gangset.dat" (each nullopt where it was not read, all of them when there
// is no file) and the one of "access.dat". Neither is checked against its
// range here.
struct SettingsValues {
  std::vector<std::optional<std::uint32_t>> gangset = std::vector<std::optional<std::uint32_t>>(5);
  std::optional<std::uint32_t> access;

  // The I/O base index they set: access.dat's over line 1 of gangset.dat,
  // each only when it is 0 to F.
  [[nodiscard]] std::optional<std::int16_t> io_base_index() const;
};

// The settings files of directory `dir` of `drive`, found as the program
// finds any file there (without regard to case). `before_each_file` runs
// before each file that exists is read.
SettingsValues read_settings_values(const host::DriveTable& drives, char drive, std::string_view dir,
                                    const std::function<void()>& before_each_file = {});

// The whole text of the regular file at `path` (through a link), read
// without blocking on a FIFO; nullopt with `why` for anything else.
std::optional<std::string> read_settings_text(const std::filesystem::path& path, std::string& why);

}  // namespace kordex::job
