// What a load did, for the load dialogue to report and for a job without a
// screen to check.
#pragma once

#include <cstdint>

namespace kordex::files {

struct LoadOutcome {
  // "END ADDR.": binary, load address + bytes stored - 1 (wrapping, so an
  // empty file at 0 gives FFFFFFFFh); text formats, the highest buffer
  // address written, 0 when nothing was written.
  std::uint32_t end_address = 0;
  // A text-format byte fell beyond buffer_end (for Intel HEX also below the
  // file start segment) and was skipped.
  bool out_of_range = false;
  // A text record whose checksum is wrong, whose digits are not all
  // hexadecimal, or whose line ends before its checksum. Its bytes are
  // loaded all the same.
  bool bad_checksum = false;
  // Reading the file failed; everything read before that is loaded.
  bool read_error = false;
};

}  // namespace kordex::files
