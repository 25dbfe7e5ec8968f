// The editor's E: 24 lines of 16 bytes on the whole screen, a cursor over
// them, and the bytes overwritten in place, a nibble at a time in the
// hexadecimal part (BINARY) or a character at a time in the character part
// (ASCII). Every change goes into the buffer at once.
#pragma once

#include <cstdint>

#include "editor/editor_parts.h"

namespace kordex::editor {

// Runs until Enter or Esc; the screen is left as it is.
void full_screen_editor(EditorParts& parts, std::uint32_t address);

}  // namespace kordex::editor
