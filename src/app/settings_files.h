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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kordex::app {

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

// Reads a whole small file; empty optional when it does not open.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

}  // namespace kordex::app
