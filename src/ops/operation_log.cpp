/*
 * Turns the results of device operations into entries of the production record. Socket entries are
 * built from a check, a read or a run's outcome, then go through log_operation to the context's
 * log, where append adds the job's details and writes the entry. Nothing is written until open has
 * succeeded with a path. Append reads the setup and the buffer at the moment of the call, so it
 * must run before either changes for the next job. Opening, the appendable check and appending
 * share one failure text, which keeps the first error.
 */
#include "ops/operation_log.h"

#include <array>
#include <cstdio>
#include <map>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/device_names.h"
#include "host/sha256.h"
#include "mapping/mapping.h"

namespace kordex::ops {
namespace {

// Indexed by the mapping mode's number, so the order must follow the mode numbers.
constexpr std::array<const char*, mapping::mode_count> mode_words = {"normal",  "split2", "split4", "divide2",
                                                                     "divide4", "even",   "odd",    "hilo"};

// Pads to six digits, 1FFh giving "0001FF"; a larger value prints up to eight, which the array
// still holds.
std::string hex6(std::uint32_t value) {
  std::array<char, 12> text{};
  (void)std::snprintf(text.data(), text.size(), "%06X", value);
  return text.data();
}

// The SHA-256 of the bytes a socket takes over the zone: from the zone's
// start plus the socket's offset, one every stride, as many as the walk
// has steps. Sockets of one offset share it.
std::string share_digest(buffer::BufferStore& buffer, const job::SetupState& setup, std::uint32_t offset) {
  const mapping::SocketAddressPlan plan(setup);
  const std::uint32_t steps = plan.steps();
  const auto stride = static_cast<std::uint32_t>(setup.buffer_stride);
  host::Sha256 sha;
  // Hashing in blocks bounds the memory however long the zone is; the digest does not depend on
  // the block size.
  constexpr std::uint32_t block_steps = 16384;
  std::vector<std::uint8_t> run(static_cast<std::size_t>(block_steps) * stride);
  std::vector<std::uint8_t> taken(block_steps);
  for (std::uint32_t k = 0; k < steps; k += block_steps) {
    const std::uint32_t n = std::min(block_steps, steps - k);
    // The span ends at the block's last taken byte, not a full stride after it, so nothing beyond
    // the share is read. With stride 2 and n = 3 it is 5 bytes, of which 0, 2 and 4 are taken.
    buffer.read_buffer_bytes(plan.base(k) + offset,
                             std::span(run.data(), static_cast<std::size_t>(n - 1) * stride + 1));
    for (std::uint32_t i = 0; i < n; ++i) taken[i] = run[static_cast<std::size_t>(i) * stride];
    sha.add(std::span(taken.data(), n));
  }
  return sha.hex_digest();
}

}  // namespace

bool OperationLog::open(const std::filesystem::path& path) {
  if (path.empty()) return true;
  std::string error;
  record_ = record::ProductionRecord::open(path, error);
  if (!record_ && failure_.empty()) failure_ = error;
  return record_.has_value();
}

bool OperationLog::check_appendable() {
  // With no record open this is false, but no failure text is set.
  if (!record_) return false;
  std::string error;
  if (record_->check_appendable(error)) return true;
  if (failure_.empty()) failure_ = error;
  return false;
}

// The sockets come by value because the digests are filled into this copy; the caller's entries
// stay as they were.
void OperationLog::append(OperationContext& ctx, std::string_view operation,
                          std::array<record::SocketEntry, 4> sockets, bool uses_buffer) {
  if (!record_) return;
  const job::SetupState& setup = ctx.setup;
  record::OperationEntry entry;
  entry.operation = operation;
  entry.source = source;
  entry.lot = lot;
  entry.operator_name = operator_name;
  entry.device = catalogue::device_label(ctx.catalogue, {setup.manufacturer_index, setup.device_index});
  entry.algorithm = catalogue::algorithm_name(setup.algorithm);
  entry.mode = mode_word(setup.mapping_mode);
  entry.zone =
      hex6(setup.zone_buffer_start) + "-" + hex6(setup.zone_buffer_end) + "@" + hex6(setup.zone_device_start);
  entry.file_name = file_name;
  entry.file_sha256 = file_sha256;
  if (uses_buffer) {
    // Each distinct offset is hashed once: offsets 0, 1, 0, 1 cost two walks of the buffer, not
    // four.
    std::map<std::uint32_t, std::string> by_offset;
    for (std::size_t s = 0; s < sockets.size(); ++s) {
      if (!sockets[s].in_use) continue;
      const std::uint32_t offset = setup.socket_offset[s];
      auto found = by_offset.find(offset);
      if (found == by_offset.end())
        found = by_offset.emplace(offset, share_digest(ctx.buffer, setup, offset)).first;
      sockets[s].share_sha256 = found->second;
    }
  }
  entry.sockets = sockets;
  std::string error;
  if (!record_->append(entry, error) && failure_.empty()) failure_ = error;
}

const char* mode_word(int mode) {
  return mode >= 0 && mode < mapping::mode_count ? mode_words[static_cast<std::size_t>(mode)] : "normal";
}

record::PulseCounts recorded_pulses(const PulseCounts& pulses) {
  return {pulses.first_try, pulses.two_to_five, pulses.six_to_25, pulses.more};
}

record::SocketEntry socket_entry(record::SocketResult result) {
  record::SocketEntry entry;
  entry.in_use = true;
  entry.result = result;
  return entry;
}

record::SocketEntry check_entry(const SocketCheck& check) {
  record::SocketEntry entry;
  entry.in_use = true;
  // Stopped is tested before the result, so an interrupted check carries no failing address or
  // bytes.
  if (check.stopped) {
    entry.result = record::SocketResult::stopped;
  } else if (check.result != 0) {
    entry.result = record::SocketResult::failed;
    entry.first_failing_address = check.fail_address;
    entry.expected = check.expected;
    entry.actual = check.actual;
  }
  return entry;
}

void record_check(record::SocketEntry& entry, const SocketCheck& check) {
  // An earlier failure, rejection or stop outlives a later check. An entry not yet in use is
  // filled from the check.
  if (entry.in_use && entry.result != record::SocketResult::passed) return;
  // Saved first, since check_entry builds a fresh entry that would lose them.
  const std::optional<record::PulseCounts> pulses = entry.pulses;
  entry = check_entry(check);
  entry.pulses = pulses;
}

std::array<record::SocketEntry, 4> outcome_entries(const OperationOutcome& outcome, bool with_pulses) {
  std::array<record::SocketEntry, 4> entries{};
  for (std::size_t s = 0; s < entries.size(); ++s) {
    const SocketOutcome& o = outcome.sockets[s];
    record::SocketEntry& e = entries[s];
    e.in_use = o.in_use;
    if (!o.in_use) continue;
    // Tested before the stop, so a socket taken out before the operator's ESC stays rejected. One
    // refused by its identity has no failing address to copy.
    if (o.refused_identity || o.first_failing_address) {
      e.result = record::SocketResult::rejected;
      if (o.first_failing_address) {
        e.first_failing_address = o.first_failing_address;
        e.expected = o.expected;
        e.actual = o.actual;
      }
    } else if (outcome.stopped) {
      e.result = record::SocketResult::stopped;
    } else if (!o.passed) {
      e.result = record::SocketResult::failed;
    }
    if (with_pulses) e.pulses = recorded_pulses(o.pulses);
  }
  return entries;
}

void log_one(OperationContext& ctx, std::string_view operation, int socket, const SocketCheck& check,
             bool uses_buffer) {
  std::array<record::SocketEntry, 4> entries{};
  // The socket must be 0 to 3, as the index is not checked; the other three entries stay not in
  // use.
  entries[static_cast<std::size_t>(socket)] = check_entry(check);
  log_operation(ctx, operation, entries, uses_buffer);
}

void log_read(OperationContext& ctx, std::string_view operation, int socket, bool complete) {
  std::array<record::SocketEntry, 4> entries{};
  entries[static_cast<std::size_t>(socket)] =
      socket_entry(complete ? record::SocketResult::passed : record::SocketResult::stopped);
  log_operation(ctx, operation, entries, false);
}

void log_operation(OperationContext& ctx, std::string_view operation,
                   const std::array<record::SocketEntry, 4>& sockets, bool uses_buffer) {
  if (ctx.log != nullptr) ctx.log->append(ctx, operation, sockets, uses_buffer);
}

}  // namespace kordex::ops
