/*
 * Turns the settings files into numbers and five numbers back into text. read_settings_values
 * finds each file through the drive table, gets its text by way of read_small_file and
 * read_settings_text, and hands it to scan_hex_lines. A file that can't be found or read leaves
 * its values empty instead of raising an error, so callers test each optional and its range, as
 * io_base_index does.
 */
#include "job/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kordex::job {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// A line end counts as plain white space here, so "E 1" on one line fills two values.
std::vector<std::optional<std::uint32_t>> scan_hex_lines(std::string_view text, int max_lines) {
  std::vector<std::optional<std::uint32_t>> values(static_cast<std::size_t>(max_lines));
  std::size_t i = 0;
  for (int line = 0; line < max_lines; ++line) {
    if (i >= text.size()) break;  // end of file before this line: it and the rest are skipped
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a digit follows it. A bare "0x" reads as 0, and the scan
    // then stops at the "x" on the next pass.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && hex_digit(text[i + 2]) >= 0) {
      i += 2;
    }
    if (i >= text.size() || hex_digit(text[i]) < 0) break;  // no number: nothing later is read either
    std::uint32_t value = 0;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
      // 0x1000000 marks an overflow and sticks, being above 0xFFFFF itself. Without it the shift
      // would lose the top digits, and "100000002" would read as 2.
      value = value > 0xFFFFF ? 0x1000000 : (value << 4) | static_cast<std::uint32_t>(hex_digit(text[i]));
    }
    values[static_cast<std::size_t>(line)] = negative && value != 0 ? 0x1000000 : value;
    while (i < text.size() && is_space(text[i])) ++i;  // the "\n" of the format
  }
  return values;
}

std::optional<std::int16_t> SettingsValues::io_base_index() const {
  constexpr std::uint32_t last_index = 15;
  if (access && *access <= last_index) return static_cast<std::int16_t>(*access);
  // Also reached when access holds a value out of range: 0x10 there falls back to this one.
  if (gangset[0] && *gangset[0] <= last_index) return static_cast<std::int16_t>(*gangset[0]);
  return std::nullopt;
}

SettingsValues read_settings_values(const host::DriveTable& drives, char drive, std::string_view dir,
                                    const std::function<void()>& before_each_file) {
  SettingsValues values;
  if (const auto path = drives.resolve(drive, dir, gangset_file_name)) {
    if (before_each_file) before_each_file();
    if (const auto text = read_small_file(*path)) values.gangset = scan_hex_lines(*text, 5);
  }
  if (const auto path = drives.resolve(drive, dir, access_file_name)) {
    if (before_each_file) before_each_file();
    if (const auto text = read_small_file(*path)) values.access = scan_hex_lines(*text, 1)[0];
  }
  return values;
}

std::string gangset_text(const std::int16_t (&values)[5]) {
  std::string text;
  char line[16];
  // The cast keeps a negative value to four digits: -1 is written as FFFF.
  for (std::int16_t v : values) {
    (void)std::snprintf(line, sizeof line, "%hX\r\n", static_cast<unsigned short>(v));
    text += line;
  }
  return text;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::string why;
  std::optional<std::string> text = read_settings_text(path, why);
  // The settings files are a few bytes; anything past 4 KB cannot matter.
  if (text && text->size() > 4096) text->resize(4096);
  return text;
}

std::optional<std::string> read_settings_text(const std::filesystem::path& path, std::string& why) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the type check below is
  // reached.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  // The reason is already a string when close runs, so close can't change the errno it came from.
  const auto refuse = [fd, &why](std::string reason) -> std::optional<std::string> {
    why = std::move(reason);
    (void)close(fd);
    return std::nullopt;
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::strerror(errno));
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  (void)close(fd);
  return text;
}

}  // namespace kordex::job
