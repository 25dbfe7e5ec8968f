#include "host/host.h"

#include <ctime>
#include <new>

namespace kordex::host {

void Host::ctrl_break() {
  if (exit.exiting()) return;
  if (break_vector) {
    // Copy first: the handler restores the vector it was called through.
    BreakHandler handler = break_vector;
    handler();
  }
  // DOS's own handler ends the program.
  exit.exit(0);
}

void Host::polling_pause() const {
  if (!pause_polling) return;
  const timespec one_ms{0, 1'000'000};
  (void)nanosleep(&one_ms, nullptr);
}

std::unique_ptr<std::uint8_t[]> Host::allocate_block(std::uint32_t bytes) const {
  if (memory_cap_bytes && bytes > *memory_cap_bytes) return nullptr;
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
}

}  // namespace kordex::host
