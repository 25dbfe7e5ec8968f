#include "files/motorola_s_loader.h"

#include "files/line_reader.h"
#include "files/record_line.h"

namespace kordex::files {
namespace {

// Positions from the 'S': type at 1, count at 2, address from 4. The count
// is the number of bytes after it (address, data, checksum); the checksum is
// the ones' complement of the low byte of the sum of the count, address and
// data bytes, so all of them with the checksum add up to FFh.
constexpr std::size_t type_at = 1;
constexpr std::size_t count_at = 2;
constexpr std::size_t address_at = 4;

bool checksum_right(const RecordLine& record) {
  const std::size_t count = record.hex16(count_at, 2);
  return record.byte_sum(count_at, count + 1) == 0xFF;
}

// Address digits of the data records S1, S2 and S3; 0 for the others.
std::size_t address_digits(char type) {
  switch (type) {
    case '1':
      return 4;
    case '2':
      return 6;
    case '3':
      return 8;
    default:
      return 0;
  }
}

}  // namespace

LoadOutcome load_motorola_s(buffer::BufferStore& store, ByteSource& file, std::uint32_t file_start_address,
                            std::uint32_t buffer_end) {
  LoadOutcome outcome;
  LineReader lines(file);
  while (const auto text = lines.next_line()) {
    const std::size_t mark = text->find_first_not_of(' ');
    if (mark == std::string_view::npos || (*text)[mark] != 'S') continue;
    const RecordLine record(text->substr(mark));
    if (!checksum_right(record)) outcome.bad_checksum = true;
    const char type = record.at(type_at);
    if (type == '7' || type == '8' || type == '9') break;
    const std::size_t digits = address_digits(type);
    if (digits == 0) continue;

    const std::uint32_t count = record.hex16(count_at, 2);
    const std::uint32_t overhead = static_cast<std::uint32_t>(digits / 2) + 1;  // address and checksum
    const std::uint32_t data_bytes = count > overhead ? count - overhead : 0;
    const std::uint32_t base = record.hex32(address_at, digits) - file_start_address;
    const std::size_t data_at = address_at + digits;
    for (std::uint32_t k = 0; k < data_bytes; ++k) {
      const std::size_t pos = data_at + 2 * std::size_t{k};
      if (!record.holds(pos, 2)) break;
      const std::uint32_t address = base + k;
      if (static_cast<std::int32_t>(address) < 0) continue;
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
