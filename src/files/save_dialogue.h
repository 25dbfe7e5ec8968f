// Main menu key 3, the SAVE window: the operator names a file and a buffer
// range, and the range is written to the file as a binary image; it asks
// again until the operator leaves.
#pragma once

#include <cstdint>
#include <string>

#include "buffer/buffer_store.h"
#include "console/console.h"
#include "host/drives.h"
#include "hw/card.h"
#include "job/delays.h"
#include "job/setup_state.h"

namespace kordex::files {

inline constexpr std::size_t save_name_chars = 24;

// The end a save takes when the operator gives none: the zone's end, widened
// in the modes whose sockets above the first take bytes beyond it.
std::uint32_t default_save_end(const job::SetupState& setup);

class SaveDialogue {
 public:
  SaveDialogue(job::SetupState& setup, buffer::BufferStore& store, hw::Card& card, console::Console& console,
               host::DriveTable& drives, job::Delays& delays)
      : setup_(setup), store_(store), card_(card), console_(console), drives_(drives), delays_(delays) {}

  void save_buffer_dialogue();
  // Asks for the name and the range; 0 when all three were given, 1 when
  // the operator left.
  int ask_save_range(std::string& name, std::uint32_t& start, std::uint32_t& end);

 private:
  // Reads an address answer: false on Esc; an empty answer takes `value` as
  // it is and shows it.
  bool read_address(std::uint32_t& value);
  // Shows a refused address on `row`, with the alarm and a pause.
  void refuse(int row, const char* message);
  // The override question; true for Y.
  bool agree_to_override();

  job::SetupState& setup_;
  buffer::BufferStore& store_;
  hw::Card& card_;
  console::Console& console_;
  host::DriveTable& drives_;
  job::Delays& delays_;
};

}  // namespace kordex::files
