// Listing the buffer as hexadecimal and characters, in the one line format
// every listing and the full-screen editor share: the editor's dump (D) and
// printout (P), and the main menu's Display buffer (key 7), which lists the
// target zone.
#pragma once

#include <cstdint>
#include <string>

#include "editor/editor_parts.h"

namespace kordex::editor {

// Width of a line: "%06lX  ", 8 bytes as "%02hX ", "--", 8 more, 16 characters.
inline constexpr std::size_t dump_line_width = 74;
// Where each part of a line starts.
inline constexpr int dump_hex_column = 8;
inline constexpr int dump_separator_column = 32;
inline constexpr int dump_char_column = 58;

// The character a byte shows as: itself from 20h to 7Eh, '.' otherwise.
constexpr char dump_char(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

// The line of the 16 bytes from `address` (a multiple of 16), read with
// read_buffer_byte: 00 beyond buffer_end. No line break.
std::string format_dump_line(buffer::BufferStore& buffer, std::uint32_t address);

// The line of `address` at the console cursor: the address and the bytes
// formatted, the characters cell by cell (the cursor stays after the bytes).
void write_dump_line(console::Console& con, buffer::BufferStore& buffer, std::uint32_t address);

// The lines that cover start to end: from start with its low 4 bits cleared,
// (end - first) / 16 + 1 of them in signed 32-bit arithmetic; none when that
// is not above 0.
struct LineRange {
  std::uint32_t first = 0;
  std::int32_t count = 0;
};
LineRange line_range(std::uint32_t start, std::uint32_t end);

// The editor's D: the lines on the scrolling console, Esc between two lines
// ends it.
void dump_buffer(EditorParts& parts, std::uint32_t start, std::uint32_t end);
// The editor's P: the lines to the first ready printer.
void print_buffer(EditorParts& parts, std::uint32_t start, std::uint32_t end);
// Main menu key 7: the target zone, paced, then a key.
void display_buffer(EditorParts& parts);

}  // namespace kordex::editor
