// The buffer editor's command line (main menu key 4): one-letter commands
// with hexadecimal arguments that dump, edit, move, fill, print, check-sum
// and search buffer ranges, and the "." line that starts another program.
// It owns the whole screen while it runs and writes through the scrolling
// console, so its output scrolls like a terminal's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_parts.h"

namespace kordex::editor {

// The longest patterns of S (characters) and B (bytes).
inline constexpr std::size_t max_text_pattern = 15;
inline constexpr std::size_t max_byte_pattern = 7;
// The most words the "." line takes.
inline constexpr std::size_t max_shell_words = 15;

struct EditorArguments {
  std::string first;
  std::string second;
  std::string third;
};

// The text after the command letter split into three arguments at a comma,
// a period or a space, each separator followed by any spaces and tabs; a
// second separator straight after the first gives an empty argument.
EditorArguments split_editor_arguments(std::string_view text);

// The words of the text after ".", split at runs of spaces, tabs and commas;
// at most max_shell_words.
std::vector<std::string> split_shell_words(std::string_view text);

// Byte i is the two characters 2i and 2i + 1 read as a hexadecimal number
// (a non-digit ends the number, as everywhere the operator types one).
std::vector<std::uint8_t> hex_pairs_to_bytes(std::string_view text, std::size_t count);

// Runs the command line until Q.
void editor_command_line(EditorParts& parts);

// The command summary and the buffer's place and size.
void print_editor_help(EditorParts& parts);

// Prints "\n%06lX" for every position from start to end at which the pattern
// matches; matches may overlap and may reach past end.
void search_buffer(EditorParts& parts, std::uint32_t start, std::uint32_t end,
                   std::span<const std::uint8_t> pattern);

// Copies start..end to destination, exactly also when the two overlap,
// through the largest temporary block the host gives (halving the size until
// one is had).
void move_block(EditorParts& parts, std::uint32_t start, std::uint32_t end, std::uint32_t destination);

// The "." line: starts the program the first word names, with every word as
// its arguments, and waits for it.
void run_shell_command(EditorParts& parts, std::string_view text);

}  // namespace kordex::editor
