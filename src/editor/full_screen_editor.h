// The editor's E: 24 lines of 16 bytes on the whole screen, a cursor over
// them, and the bytes overwritten in place, a nibble at a time in the
// hexadecimal part (BINARY) or a character at a time in the character part
// (ASCII). Every change goes into the buffer at once.
#pragma once

#include <cstdint>

#include "editor/editor_parts.h"

namespace kordex::editor {

// Rows of bytes on the editor's screen; row 24 holds the key line.
inline constexpr int editor_rows = 24;

// Runs until Enter or Esc; the screen is left as it is, with the cursor at
// row 24, column 0.
void full_screen_editor(EditorParts& parts, std::uint32_t address);

// Rows 0 to 23: the lines of top, top + 16, ..., top + 368, each followed by
// a line break, through the console's output.
void paint_editor_page(EditorParts& parts, std::uint32_t top);
// One line, the 16 bytes from `address`, on `row` from column 0.
void paint_editor_line(EditorParts& parts, int row, std::uint32_t address);

}  // namespace kordex::editor
