// A gang job without the screen: the program's parts made as start-up makes
// them, the job set up from the settings file or a recipe, the file loaded
// through the LOAD dialogue's own load, and each step run on the very cores
// the screen's operations use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "console/console.h"
#include "files/load_outcome.h"
#include "host/host.h"
#include "hw/card.h"
#include "hw/data_path.h"
#include "job/delays.h"
#include "job/setup_state.h"
#include "ops/operation_context.h"
#include "ops/operation_log.h"
#include "ops/program_parts.h"
#include "record/production_record.h"
#include "run/run_request.h"

namespace kordex::run {

// How one socket fared in one step: the production record's results
// (record::result_name gives their words).
using Verdict = record::SocketResult;

struct SocketResult {
  bool in_use = false;
  Verdict verdict = Verdict::passed;
  // Where it first went wrong, and the bytes there (expected, and what the
  // device gave).
  std::optional<std::uint32_t> address;
  std::uint8_t expected = 0;
  std::uint8_t actual = 0;
  std::string phase;  // auto: "blank", "program" or "verify"
  std::string note;   // what else there is to say (a read file that could not be written)
  std::optional<ops::PulseCounts> pulses{};  // program and auto: the cells by the pulses they needed
};

struct StepResult {
  Step step;
  std::array<SocketResult, 4> sockets{};
  [[nodiscard]] bool passed() const;
};

// The bits of `actual` that differ from `expected`, said the way a
// programmer sees them: "bit 1 never programmed" (a 1 where a 0 was to be),
// "bit 6 is 0" (a 0 where a 1 was to be).
[[nodiscard]] std::string bit_detail(std::uint8_t expected, std::uint8_t actual);

// What the job's file put into the buffer.
struct LoadedFile {
  FileFormat format = FileFormat::binary;
  std::uint64_t bytes = 0;  // addresses written, each once
  std::uint32_t lowest = 0;
  std::uint32_t highest = 0;
  files::UnusedFill fill = files::UnusedFill::zeros;
  // The buffer addresses the sockets take from the zone that no byte of the
  // file reached: they hold the fill byte.
  std::vector<files::AddressRun> not_covered;
};

// The job as it stands after set-up, for the report and the record.
struct JobSummary {
  std::string device;     // MFR:NAME
  std::string algorithm;  // its name
  int mode = 0;
  ZoneRequest zone;
  std::string file_name;
  std::string file_sha256;
  std::optional<LoadedFile> loaded;  // when the job has a file
};

// The steps that write or compare the buffer's data, and so need a file.
[[nodiscard]] bool needs_data(StepKind kind);

// The program's parts, made and started as start-up makes them, without the
// screen: the text screen is the host's (nobody sees it), and the card is
// reset when the job ends, whatever way it ends.
class GangJob {
 public:
  explicit GangJob(host::Host& host);
  ~GangJob();
  GangJob(const GangJob&) = delete;
  GangJob& operator=(const GangJob&) = delete;

  // The device, algorithm, mode, zone and I/O base, from gangset.dat of
  // the start directory and the request; false with `error` (one line)
  // when the request cannot be set up.
  bool set_up(const JobRequest& request, std::string& error);
  // The file into the buffer, over the zone filled first; false with
  // `error` when it cannot be loaded or loads no byte.
  bool load(const JobRequest& request, std::string& error);
  // The delays calibrated, the card reset and its variant probed: the first
  // the card sees of the job, once the job is known to be good.
  void start_card();

  // Runs one step; `progress`, when given, is told each device address
  // worked on.
  StepResult run_step(const Step& step, const std::function<void(std::uint32_t)>& progress);
  // The device address the step in progress was about to work on: where a
  // signal stopped it.
  [[nodiscard]] std::uint32_t next_address() const { return next_address_; }

  // The production record, opened before the card is touched; false with
  // `error` when it cannot be. The job's lot, operator and file go with
  // every operation.
  bool open_record(const std::filesystem::path& path, const std::string& lot,
                   const std::string& operator_name, std::string& error);
  // The step's results into the record (nothing when none is open).
  void record_step(const StepResult& step);
  // The record's first failure to append, or empty.
  [[nodiscard]] const std::string& record_failure() const { return parts_.log.failure(); }

  // The card's pass lamp, for a gang that passed every step.
  void pass_lamp(bool on);
  // Whether the card's start key was pressed since the last look.
  bool start_key_pressed();
  // Resets the card: at the end of the job, and when a signal stops it.
  void reset_card();

  [[nodiscard]] const JobSummary& summary() const { return summary_; }
  [[nodiscard]] ops::OperationContext& context() { return parts_.context; }
  [[nodiscard]] job::SetupState& setup() { return parts_.setup; }
  // The last device address of the zone's walk, for progress.
  [[nodiscard]] std::uint32_t walk_length() const;

 private:
  host::Host& host_;
  ops::ProgramParts parts_;
  JobSummary summary_;
  std::uint32_t next_address_ = 0;
  std::optional<std::uint16_t> flash_id_;  // the recipe's id
};

}  // namespace kordex::run
