// Where kordex keeps what outlives a run for the user (the simulated card's
// bench, the production record): $XDG_STATE_HOME/kordex, or
// ~/.local/state/kordex; empty when neither variable is set (an
// XDG_STATE_HOME that is not absolute counts as unset).
#pragma once

#include <cstdlib>
#include <filesystem>

namespace kordex::host {

inline std::filesystem::path kordex_state_directory() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::filesystem::path(state) / "kordex";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::filesystem::path(home) / ".local" / "state" / "kordex";
  return {};
}

}  // namespace kordex::host
