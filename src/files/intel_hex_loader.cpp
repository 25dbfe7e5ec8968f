#include "files/intel_hex_loader.h"

#include <string_view>

#include "files/line_reader.h"
#include "files/record_line.h"

namespace kordex::files {
namespace {

// Positions from the colon: count at 1, address at 3, type at 7, data from 9,
// then the checksum. From the count through the checksum the bytes add up to
// 0 modulo 256.
constexpr std::size_t count_at = 1;
constexpr std::size_t address_at = 3;
constexpr std::size_t type_at = 7;
constexpr std::size_t data_at = 9;

bool checksum_right(const RecordLine& record) {
  // Five bytes go with the data: the count, two of address, the type and the checksum. A count of
  // 10h therefore sums 21 bytes.
  const std::size_t count = record.hex16(count_at, 2);
  return record.byte_sum(count_at, count + 5) == 0;
}

}  // namespace

LoadOutcome load_intel_hex(buffer::BufferStore& store, ByteSource& file, std::uint32_t file_start_segment,
                           std::uint32_t buffer_end) {
  LoadOutcome outcome;
  std::uint32_t segment = 0;
  std::uint32_t upper = 0;
  LineReader lines(file);
  while (const auto text = lines.next_line()) {
    const std::size_t colon = text->find(':');
    if (colon == std::string_view::npos) continue;
    const RecordLine record(text->substr(colon));
    if (!checksum_right(record)) outcome.bad_checksum = true;
    if (record.at(type_at) != '0') continue;
    const char type = record.at(type_at + 1);
    if (type == '1') break;
    if (type == '2') {
      segment = record.hex16(data_at, 4);
      upper = 0;
      continue;
    }
    if (type == '4') {
      upper = record.hex16(data_at, 4);
      segment = 0;
      continue;
    }
    if (type != '0') continue;

    const std::uint32_t count = record.hex16(count_at, 2);
    const std::uint32_t base =
        (upper << 16) + (segment - file_start_segment) * 16 + record.hex32(address_at, 4);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::size_t pos = data_at + 2 * std::size_t{k};
      if (!record.holds(pos, 2)) break;
      const std::uint32_t address = base + k;
      if (address > buffer_end) {
        outcome.out_of_range = true;
        continue;
      }
      if (address > outcome.end_address) outcome.end_address = address;
      store.write_buffer_byte(address, record.byte(pos));
      outcome.loaded.add(address);
    }
  }
  outcome.read_error = lines.failed();
  // A line cut into pieces: what it held is not to be trusted, as a record
  // cut short is not.
  if (lines.long_line()) outcome.bad_checksum = true;
  return outcome;
}

}  // namespace kordex::files
