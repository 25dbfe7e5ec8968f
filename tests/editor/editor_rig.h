// The editor's parts over the host rig, started as start-up starts them,
// with a buffer in memory of `buffer_end` + 1 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/editor_parts.h"
#include "support/screen_parts.h"

namespace kordex::test {

struct EditorRig {
  HostRig rig;
  ScreenParts parts{rig};
  editor::EditorParts editor{parts.setup, parts.buffer, parts.console, rig.host, parts.delays};

  EditorRig() { parts.start(); }

  // Bytes written from `address` on.
  void put(std::uint32_t address, std::string_view bytes) {
    for (const char c : bytes) parts.buffer.write_buffer_byte(address++, static_cast<std::uint8_t>(c));
  }
  [[nodiscard]] std::uint8_t at(std::uint32_t address) { return parts.buffer.read_buffer_byte(address); }
};

}  // namespace kordex::test
