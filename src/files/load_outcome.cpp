/*
 * Turns the runs a load noted in write order into sorted, disjoint ones; the byte count and the
 * gap search both work on that merged form, rebuilt at each call.
 */
#include "files/load_outcome.h"

#include <algorithm>

namespace kordex::files {

std::vector<AddressRun> LoadedAddresses::merged() const {
  std::vector<AddressRun> runs = runs_;
  std::sort(runs.begin(), runs.end(),
            [](const AddressRun& a, const AddressRun& b) { return a.first < b.first; });
  std::vector<AddressRun> out;
  for (const AddressRun& run : runs) {
    // 64 bits: a run ending at FFFFFFFFh has no neighbour above it.
    if (!out.empty() && std::uint64_t{run.first} <= std::uint64_t{out.back().last} + 1) {
      // A run may lie inside the one before: 0-9 then 2-5 must stay 0-9.
      out.back().last = std::max(out.back().last, run.last);
    } else {
      out.push_back(run);
    }
  }
  return out;
}

std::uint64_t LoadedAddresses::bytes() const {
  std::uint64_t total = 0;
  // In 64 bits, since the run 0 to FFFFFFFFh counts 2^32.
  for (const AddressRun& run : merged()) total += std::uint64_t{run.last} - run.first + 1;
  return total;
}

std::vector<AddressRun> LoadedAddresses::missing_from(AddressRun range) const {
  std::vector<AddressRun> gaps;
  std::uint64_t next = range.first;  // the first address not yet accounted for
  for (const AddressRun& run : merged()) {
    if (run.last < next) continue;
    if (run.first > range.last) break;
    // Range 0-9 with runs 2-3 and 6-9 gives gaps 0-1 and 4-5.
    if (run.first > next) gaps.push_back({static_cast<std::uint32_t>(next), run.first - 1});
    next = std::uint64_t{run.last} + 1;
    if (next > range.last) return gaps;
  }
  if (next <= range.last) gaps.push_back({static_cast<std::uint32_t>(next), range.last});
  return gaps;
}

}  // namespace kordex::files
