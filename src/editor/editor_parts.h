// What the buffer editor and the listings work with: the buffer, the setup
// (buffer_end, the structure, the target zone), the console they own while
// they run, and the host's printers, child programs and memory.
#pragma once

#include "buffer/buffer_store.h"
#include "console/console.h"
#include "host/host.h"
#include "job/delays.h"
#include "job/setup_state.h"

namespace kordex::editor {

struct EditorParts {
  job::SetupState& setup;
  buffer::BufferStore& buffer;
  console::Console& console;
  host::Host& host;
  job::Delays& delays;
};

}  // namespace kordex::editor
