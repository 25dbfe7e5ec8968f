// What a load did, for the load dialogue to report and for a job without a
// screen to check.
#pragma once

#include <cstdint>
#include <vector>

namespace kordex::files {

// Buffer addresses first to last, both in.
struct AddressRun {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const AddressRun&, const AddressRun&) = default;
};

// The buffer addresses a load wrote, kept as runs in the order written: a
// record that follows on from the one before extends its run.
class LoadedAddresses {
 public:
  void add(std::uint32_t address) {
    if (!runs_.empty() && runs_.back().last != UINT32_MAX && runs_.back().last + 1 == address) {
      ++runs_.back().last;
    } else {
      runs_.push_back({address, address});
    }
  }
  void add(AddressRun run) { runs_.push_back(run); }
  [[nodiscard]] bool empty() const { return runs_.empty(); }
  // The runs sorted, overlaps and neighbours merged.
  [[nodiscard]] std::vector<AddressRun> merged() const;
  // How many addresses were written, each counted once.
  [[nodiscard]] std::uint64_t bytes() const;
  // The addresses of first to last that no byte of the load reached.
  [[nodiscard]] std::vector<AddressRun> missing_from(AddressRun range) const;

 private:
  std::vector<AddressRun> runs_;
};

struct LoadOutcome {
  // "END ADDR.": binary, load address + bytes stored - 1 (wrapping, so an
  // empty file at 0 gives FFFFFFFFh); text formats, the highest buffer
  // address written, 0 when nothing was written.
  std::uint32_t end_address = 0;
  // Every buffer address a byte of the file went to.
  LoadedAddresses loaded;
  // A text-format byte fell beyond buffer_end (for Intel HEX also below the
  // file start segment) and was skipped.
  bool out_of_range = false;
  // A text record whose checksum is wrong, whose digits are not all
  // hexadecimal, or whose line ends before its checksum, or a line too long
  // to be read whole. Its bytes are loaded all the same.
  bool bad_checksum = false;
  // Reading the file failed; everything read before that is loaded.
  bool read_error = false;
};

}  // namespace kordex::files
