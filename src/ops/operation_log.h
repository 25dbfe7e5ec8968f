// The production record as the operations see it: what each one did, per
// socket, appended with the job it belonged to. A record that cannot be
// written never stops an operation: the first failure is kept for whoever
// runs the program to tell (once, at the end, on the screen; as status 3 of
// a job without it).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ops/operation_context.h"
#include "ops/verify.h"
#include "record/production_record.h"

namespace kordex::ops {

class OperationLog {
 public:
  // Opens the record at `path`; an empty path records nothing. False (with
  // the failure kept) when it cannot be opened.
  bool open(const std::filesystem::path& path);
  // The record open and able to take appends (see
  // ProductionRecord::check_appendable); false with the failure kept.
  bool check_appendable();

  // What the record says of the job beyond the setup.
  std::string source = "screen";
  std::string lot;
  std::string operator_name;
  std::string file_name;
  std::string file_sha256;

  // Appends `operation` with the sockets' results, the job as the setup has
  // it now and the SHA-256 of each socket's share of the buffer (when the
  // operation uses the buffer). Does nothing when no record is open.
  void append(OperationContext& ctx, std::string_view operation, std::array<record::SocketEntry, 4> sockets,
              bool uses_buffer);

  [[nodiscard]] bool recording() const { return record_.has_value(); }
  // The first failure to open or to append, or empty.
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  std::optional<record::ProductionRecord> record_;
  std::string failure_;
};

// The mapping mode's word, as the record, kordex run and recipes give it:
// "normal", "split2", "split4", "divide2", "divide4", "even", "odd",
// "hilo"; "normal" for a number that is no mode.
[[nodiscard]] const char* mode_word(int mode);
// A run's pulse counts as the record keeps them.
record::PulseCounts recorded_pulses(const PulseCounts& pulses);
// A socket in use with its result and nothing more.
record::SocketEntry socket_entry(record::SocketResult result);
// A check's socket entry: passed, or failed at its address with the bytes.
record::SocketEntry check_entry(const SocketCheck& check);
// A check after the run: a socket that passed so far takes its result (its
// pulse counts stay).
void record_check(record::SocketEntry& entry, const SocketCheck& check);
// The sockets of a run's outcome: rejected where they were taken out.
std::array<record::SocketEntry, 4> outcome_entries(const OperationOutcome& outcome, bool with_pulses);

// Records a check of one socket, the only one in use.
void log_one(OperationContext& ctx, std::string_view operation, int socket, const SocketCheck& check,
             bool uses_buffer);
// Records a read of one socket: passed when it ran to its end.
void log_read(OperationContext& ctx, std::string_view operation, int socket, bool complete);
// Records one operation through the context's log, if it has one.
void log_operation(OperationContext& ctx, std::string_view operation,
                   const std::array<record::SocketEntry, 4>& sockets, bool uses_buffer);

}  // namespace kordex::ops
