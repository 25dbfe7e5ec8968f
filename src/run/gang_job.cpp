/*
 * Turns a job request into a settled setup and a filled buffer, then runs steps on up to four
 * sockets and hands their outcomes to the production record. The calls build on one another:
 * set_up settles device, algorithm, mode, buffer and zone in parts_.setup, load measures the file
 * against these, and open_record copies the file name and digest that load left in summary_.
 * start_card then readies the card for run_step, whose result goes to record_step. Within a step a
 * JobObserver gathers what the ops cores report while they work, and run_step merges that with
 * their return values into one result per socket.
 */
#include "run/gang_job.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "catalogue/device_names.h"
#include "catalogue/selection.h"
#include "files/binary_loader.h"
#include "files/binary_saver.h"
#include "files/data_file.h"
#include "files/fill.h"
#include "files/load_file.h"
#include "host/sha256.h"
#include "hw/start_key.h"
#include "job/derivation.h"
#include "job/settings_files.h"
#include "mapping/mapping.h"
#include "mapping/zone_sums.h"
#include "ops/erase.h"
#include "ops/identity_check.h"
#include "ops/program.h"
#include "ops/read.h"
#include "ops/verify.h"

namespace kordex::run {
namespace {

// What a step's core tells its observer: the bytes of each rejection, and
// each address worked on.
class JobObserver final : public ops::OperationObserver {
 public:
  // Both arguments are held by reference, so they must outlive the observer; run_step passes its
  // own parameter and the job's next_address_.
  JobObserver(const std::function<void(std::uint32_t)>& progress, std::uint32_t& next_address)
      : progress_(progress), next_address_(next_address) {}
  // One rejection is held per socket, and a later report for the same socket would replace it. The
  // socket counts from 0 and must stay below 4, as the array is not range-checked.
  void on_reject(int socket, std::uint32_t address, std::uint8_t expected, std::uint8_t actual) override {
    rejections[static_cast<std::size_t>(socket)] = Rejection{address, expected, actual};
  }
  // The address is moved on before the callback runs, and also when there is no callback: after
  // 0x01FF is reported, next_address_ is 0x0200.
  void on_progress(std::uint32_t address) override {
    next_address_ = address + 1;
    if (progress_) progress_(address);
  }
  // A run is stopped by a signal at the next address, never by a key.
  bool should_stop() override { return false; }

  // Kept apart from the rejections because a refused chip has no failing address, and after_run
  // lets the refusal win over the other outcomes.
  void on_refused_identity(int socket, std::uint16_t identity) override {
    refused[static_cast<std::size_t>(socket)] = identity;
  }

  struct Rejection {
    std::uint32_t address = 0;
    std::uint8_t expected = 0;
    std::uint8_t actual = 0;
  };
  // An empty entry means nothing was reported for that socket. run_step makes a new observer for
  // each step, so no entry carries over from the step before.
  std::array<std::optional<Rejection>, 4> rejections;
  std::array<std::optional<std::uint16_t>, 4> refused;

 private:
  const std::function<void(std::uint32_t)>& progress_;
  std::uint32_t& next_address_;
};

// A stop is looked at before the result code, so an interrupted check is never counted as a
// failure. It keeps the address but no bytes, as nothing was found wrong there. The phase stays
// empty for the caller to fill in.
SocketResult from_check(const ops::SocketCheck& check) {
  SocketResult r;
  r.in_use = true;
  if (check.stopped) {
    r.verdict = Verdict::stopped;
    r.address = check.fail_address;
  } else if (check.result != 0) {
    r.verdict = Verdict::failed;
    r.address = check.fail_address;
    r.expected = check.expected;
    r.actual = check.actual;
  }
  return r;
}

// The format a file's name suggests when none is given.
FileFormat format_of(const std::filesystem::path& file) {
  // The extension is put in lower case first, so "ROM.HEX" gives ".hex" and is taken as Intel. The
  // lambda takes unsigned char because std::tolower must not be given a negative value. An unknown
  // extension, or none, means binary.
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".hex" || ext == ".ihx" || ext == ".ihex") return FileFormat::intel;
  if (ext == ".s19" || ext == ".s28" || ext == ".s37" || ext == ".srec" || ext == ".mot" || ext == ".s")
    return FileFormat::motorola;
  return FileFormat::binary;
}

// "{socket}" in a read file's name, replaced by the socket's number.
std::string read_file_name(const std::string& pattern, int socket) {
  // Replaces the mark wherever it occurs: "chip{socket}.bin" for socket 2 becomes "chip2.bin". A
  // pattern without the mark comes back unchanged.
  std::string name = pattern;
  const std::string mark = "{socket}";
  for (std::size_t at = name.find(mark); at != std::string::npos; at = name.find(mark, at + 1)) {
    name.replace(at, mark.size(), std::to_string(socket));
  }
  return name;
}

// What a refused socket's identifier codes say.
std::string identity_note(std::uint16_t identity, std::optional<std::uint16_t> expected) {
  // Eight characters hold the four hex digits and the end mark, and the array is used again for
  // the expected code once the first is copied into the note. 0xFFFF and 0x0000 are tested before
  // the expected code, so a missing chip is not reported as a wrong one. Identity 0x1234 against
  // an expected 0x1235 reads "identity 1234: not the job's 1235".
  std::array<char, 8> code{};
  (void)std::snprintf(code.data(), code.size(), "%04X", identity);
  std::string note = std::string("identity ") + code.data();
  if (identity == 0xFFFF) return note + ": no chip (a floating bus)";
  if (identity == 0x0000) return note + ": no answer from the chip";
  if (expected) {
    (void)std::snprintf(code.data(), code.size(), "%04X", *expected);
    return note + ": not the job's " + code.data();
  }
  return note;
}

}  // namespace

bool needs_data(StepKind kind) {
  return kind == StepKind::program || kind == StepKind::verify || kind == StepKind::auto_run;
}

// Sockets not in use do not count, so a step with none in use passes. A stopped socket counts as
// not passed, just as a failed or rejected one does.
bool StepResult::passed() const {
  return std::all_of(sockets.begin(), sockets.end(),
                     [](const SocketResult& s) { return !s.in_use || s.verdict == Verdict::passed; });
}

// With expected 0x41 and actual 0x03 the exclusive-or is 0x42, so bits 1 and 6 differ. Bit 1 is
// set in actual and goes to never, bit 6 is clear and goes to zero: "bit 1 never programmed; bit 6
// is 0". Equal bytes give an empty text.
std::string bit_detail(std::uint8_t expected, std::uint8_t actual) {
  std::string never;
  std::string zero;
  for (int bit = 0; bit < 8; ++bit) {
    const unsigned mask = 1U << bit;
    if (((expected ^ actual) & mask) == 0) continue;
    std::string& list = (actual & mask) != 0 ? never : zero;
    list += (list.empty() ? "" : ",") + std::to_string(bit);
  }
  std::string text;
  const auto add = [&text](const std::string& bits, const char* what) {
    if (bits.empty()) return;
    if (!text.empty()) text += "; ";
    // The length tells one bit from several: a single bit is one digit, as "3", while two already
    // make three characters, as "3,5".
    text += (bits.size() > 1 ? "bits " : "bit ") + bits + what;
  };
  add(never, " never programmed");
  add(zero, zero.size() > 1 ? " are 0" : " is 0");
  return text;
}

// The host's break vector and tick handler are noted in the setup, and the buffer gets its memory
// block here, before set_up decides whether that block is large enough.
GangJob::GangJob(host::Host& host) : host_(host), parts_(host) {
  parts_.setup.saved_break_vector = host_.break_vector;
  parts_.setup.saved_tick_vector = host_.ticks.tick_handler();
  parts_.buffer.bind_cache_pages();
  parts_.buffer.allocate_memory_block();
}

// The disk buffer is closed before the created files are deleted. This body runs before parts_ is
// destroyed, so the buffer can still be used here.
GangJob::~GangJob() {
  parts_.buffer.close_disk_buffer();
  parts_.buffer.delete_created_files();
}

// The settings are applied one after another as they are checked, so after a false return the
// setup and the catalogue may already hold part of the request, such as the new device without its
// algorithm. Do not go on to load or run such a job.
bool GangJob::set_up(const JobRequest& request, std::string& error) {
  // The settings file of the start directory: the I/O base, and unless the
  // request names one, the device and its algorithm.
  const host::DriveTable& drives = host_.drives;
  const char drive = drives.current_drive();
  const std::string& dir = drives.current_directory(drive);
  const job::SettingsValues saved = job::read_settings_values(drives, drive, dir);
  // The selection saved, the algorithm into its device's entry: a device
  // named below has its own entry, and takes the algorithm saved for it
  // only when it is the one saved.
  catalogue::apply_saved_selection(saved, parts_.catalogue, parts_.setup);
  if (request.device) {
    const auto index = catalogue::find_device_named(parts_.catalogue, *request.device);
    if (!index) {
      error = "no device " + *request.device + " in the catalogue (see kordex --list-devices)";
      return false;
    }
    parts_.setup.manufacturer_index = static_cast<std::int16_t>(index->manufacturer);
    parts_.setup.device_index = static_cast<std::int16_t>(index->device);
  }
  // Read only now, after a device named in the request has replaced the saved one, so that the
  // algorithm checks and the derivation below look at the right catalogue entry.
  const int m = parts_.setup.manufacturer_index;
  const int d = parts_.setup.device_index;
  if (request.algorithm) {
    const auto id = catalogue::find_algorithm_named(*request.algorithm);
    if (!id) {
      error = "no algorithm " + *request.algorithm + ": one of INTL, QUICK, INTR, FLASH, NSCMOS";
      return false;
    }
    // Naming the algorithm a locked device already has is accepted; only a different one is
    // refused.
    if (catalogue::speed_locked(parts_.setup.manufacturer_index) &&
        *id != parts_.catalogue.device(m, d).algorithm) {
      error = std::string("the algorithm of ") + parts_.catalogue.manufacturer_name(m) +
              " devices cannot be changed";
      return false;
    }
    parts_.catalogue.set_algorithm(m, d, *id);
  }
  const catalogue::DeviceEntry& device = parts_.catalogue.device(m, d);
  // All steps are looked at before any of them runs, so a job with an erase late in its list is
  // refused before the chips are touched.
  for (const Step& step : request.steps) {
    if (step.kind == StepKind::erase && device.device_class != catalogue::kEeprom) {
      error = "erase is for the flash devices of the EEPROM class; " +
              catalogue::device_label(parts_.catalogue, {m, d}) + " is not one";
      return false;
    }
  }
  mapping::apply_mode(parts_.setup, request.mode.value_or(0));
  flash_id_ = request.flash_id;

  // The buffer: the memory block, or a disk buffer on C: when the job is
  // larger.
  const auto derive = [&] {
    // Derives the job's parameters from the setup and the device entry, writes them back into the
    // setup and gives the buffer its new end. It reads the setup afresh, so it must run again
    // whenever something it derives from has changed.
    const job::JobParameters p = job::derive_job_parameters(job::derivation_inputs(parts_.setup, device));
    job::apply_job_parameters(parts_.setup, p);
    parts_.buffer.set_buffer_end(p.buffer_end);
  };
  derive();
  // Compares the last buffer address the zone needs with the last one the buffer has; both are
  // inclusive, so a job that ends exactly at buffer_end stays in the memory block.
  if (files::zone_image_end(parts_.setup.mapping_mode, parts_.setup.zone_buffer_end) >
      parts_.setup.buffer_end) {
    const buffer::DiskBufferOutcome opened = parts_.buffer.open_disk_buffer(1, false, [](const auto&) {});
    if (opened.result == buffer::DiskBufferOutcome::Result::failed) {
      error = std::string("the job needs a disk buffer on C: and it cannot be made:") +
              (opened.detail.empty() ? std::string(opened.failure_line) : " " + opened.detail);
      return false;
    }
    // The new structure has to be in the setup before the second derivation, which works out the
    // buffer end and the other parameters for it.
    parts_.setup.buffer_structure = 1;
    derive();
  }
  // Applied after the last derivation, so that the request's zone is the one that stands.
  if (request.zone) {
    const std::uint32_t limit = mapping::zone_address_limit(parts_.setup.mapping_mode, device.size);
    const ZoneRequest& z = *request.zone;
    const std::uint32_t device_start = z.device_start.value_or(0);
    // The limits are themselves valid addresses, so a zone may end exactly on them. A device start
    // left out counts as 0.
    if (z.buffer_start > limit || z.buffer_end > limit || device_start > parts_.setup.device_end) {
      error = "zone " + zone_word(z) +
              " lies outside what the device and the mode take (buffer addresses up to " + hex6(limit) +
              ", device addresses up to " + hex6(parts_.setup.device_end) + ")";
      return false;
    }
    parts_.setup.zone_buffer_start = z.buffer_start;
    parts_.setup.zone_buffer_end = z.buffer_end;
    parts_.setup.zone_device_start = device_start;
    parts_.setup.mark_buffer_changed();
  }
  // The test is repeated because a disk buffer may have been opened and the zone replaced since
  // the first one. In the message an end of 0xFFFF gives 65536 / 1024 = 64 KB; the 1ULL widens the
  // sum so that the highest 32-bit end does not wrap to 0.
  if (files::zone_image_end(parts_.setup.mapping_mode, parts_.setup.zone_buffer_end) >
      parts_.setup.buffer_end) {
    error = "the buffer cannot hold the job's zone (" +
            std::to_string((parts_.setup.buffer_end + 1ULL) / 1024) + " KB)";
    return false;
  }
  if (host_.bench != nullptr)
    host_.bench->device_selected(parts_.catalogue.manufacturer_name(m), device.name);

  // Filled once the checks have passed. load uses the device label and the mode from here in its
  // message for a file that is too large.
  summary_.device = catalogue::device_label(parts_.catalogue, {m, d});
  summary_.algorithm = catalogue::algorithm_name(parts_.setup.algorithm);
  summary_.mode = parts_.setup.mapping_mode;
  summary_.zone = {parts_.setup.zone_buffer_start, parts_.setup.zone_buffer_end,
                   parts_.setup.zone_device_start};
  return true;
}

// A job without a file is a success and leaves summary_.loaded empty. A refusal after
// load_data_file does not undo the load: the buffer then holds the fill and whatever bytes were
// written, so the job must not go on to program.
bool GangJob::load(const JobRequest& request, std::string& error) {
  if (!request.file) return true;
  const std::filesystem::path& path = *request.file;
  std::optional<files::DataFile> file = files::open_data_file(path);
  if (!file) {
    error = path.string() + ": not a file that can be read";
    return false;
  }
  const FileFormat format = request.format.value_or(format_of(path));
  const std::uint32_t offset = request.offset.value_or(0);
  // Checked for binary files alone, before the buffer is filled or written. Bytes of a HEX or
  // S-record file that miss the buffer are reported through out_of_range below.
  if (format == FileFormat::binary && offset > parts_.setup.buffer_end) {
    error = path.string() + ": offset " + hex6(offset) + " lies beyond the buffer";
    return false;
  }
  const files::UnusedFill fill = request.fill.value_or(files::UnusedFill::zeros);
  // A binary image shorter than the zone leaves the rest to the fill as a
  // HEX file does: the operator's --fill, not whatever the buffer held.
  if (format == FileFormat::binary)
    files::fill_unused_bytes(parts_.buffer, fill, files::FillLimits::of(parts_.setup));
  // The file is opened and read once: what is hashed, checked against a
  // recipe and recorded is exactly what was loaded, whatever happens to the
  // name meanwhile.
  files::HashingSource read_once(*file);
  const files::LoadOutcome outcome =
      files::load_data_file(parts_.buffer, read_once, static_cast<char>(format), offset, fill, parts_.setup);
  // finish() must succeed before bytes() and hex_digest() are used further down, since both are to
  // speak for the whole file.
  if (outcome.read_error || !read_once.finish()) {
    error = path.string() + ": reading it failed";
    return false;
  }
  // The file is let go of here. From this point read_once may be asked for its byte count and
  // digest, but nothing may be read through it.
  file.reset();
  if (format == FileFormat::binary &&
      files::buffer_not_enough(read_once.bytes(), offset, parts_.setup.buffer_end)) {
    error = path.string() + ": larger than the buffer behind offset " + hex6(offset);
    return false;
  }
  if (outcome.bad_checksum) {
    error = path.string() + ": some records have bad checksums";
    return false;
  }
  if (outcome.out_of_range) {
    error = path.string() + ": some bytes lie outside the buffer";
    return false;
  }
  // This test must stay ahead of front() and back() below, which have no meaning on an empty list
  // of runs.
  if (outcome.loaded.empty()) {
    error = path.string() + ": no byte of it loads as " + format_name(format) +
            (format == FileFormat::binary ? " (it is empty)" : " (no data record in it)");
    return false;
  }
  // The first run's start is taken as the lowest address and the last run's end as the highest, so
  // the runs must be in ascending order.
  const std::vector<files::AddressRun> written = outcome.loaded.merged();
  // Bytes the sockets cannot take in this mode, whatever the zone, would
  // never be programmed: a file larger than the job is refused.
  const std::int16_t mode = parts_.setup.mapping_mode;
  // Worked out from the device's size, not from the zone, so a file may reach past the zone as
  // long as the gang could take it. The limit is the last address allowed: 0x1FFFF stands for
  // 131072 bytes.
  const std::uint64_t limit = files::zone_image_end(
      mode,
      mapping::zone_address_limit(
          mode, parts_.catalogue.device(parts_.setup.manufacturer_index, parts_.setup.device_index).size));
  if (written.back().last > limit) {
    error =
        path.string() +
        (format == FileFormat::binary ? ": " + std::to_string(read_once.bytes()) + " bytes at " + hex6(offset)
                                      : ": data up to " + hex6(written.back().last)) +
        ", more than the job takes: " + summary_.device + " in mode " + mode_word(summary_.mode) +
        " takes buffer addresses up to " + hex6(static_cast<std::uint32_t>(limit)) + " (" +
        std::to_string(limit + 1) + " bytes)";
    return false;
  }
  // Set only after the file has passed every check, so a refused file never reaches the summary.
  // The digest comes from the same pass that filled the buffer.
  summary_.file_name = path.string();
  summary_.file_sha256 = read_once.hex_digest();

  LoadedFile loaded{format, outcome.loaded.bytes(), written.front().first, written.back().last, fill, {}};
  // The zone as the sockets take it from the buffer, less what the file
  // wrote.
  files::LoadedAddresses gaps;
  // Gaps are gathered over the sockets in use and then merged, as several sockets may take the
  // same buffer addresses. With a file at 0x0000 to 0x0FFF and a socket range of 0x0000 to 0x1FFF,
  // the gap is 0x1000 to 0x1FFF.
  for (int s = 0; s < parts_.setup.sockets_in_use; ++s) {
    const mapping::SocketRange range = mapping::socket_range(parts_.setup, s);
    // The range is cut at the end of the buffer; a socket whose range starts beyond it has nothing
    // to add and is skipped.
    const std::uint32_t last = std::min(range.last, parts_.setup.buffer_end);
    if (range.first > last) continue;
    for (const files::AddressRun& gap : outcome.loaded.missing_from({range.first, last})) gaps.add(gap);
  }
  loaded.not_covered = gaps.merged();
  summary_.loaded = std::move(loaded);
  return true;
}

void GangJob::start_card() {
  // The guardian resets the card at this base, should the run die.
  if (host_.guardian != nullptr) host_.guardian->tell_base(parts_.setup.io_base.base());
  parts_.delays.calibrate_delays();
  parts_.card.reset_card();
  parts_.card.detect_card_variant();
}

// The plan is built anew at each call, so the answer follows the mode and zone as they stand in
// the setup.
std::uint32_t GangJob::walk_length() const {
  const mapping::SocketAddressPlan plan(parts_.setup);
  return plan.steps();
}

// The cores work on parts_.context, report to the observer, and their outcomes become socket
// results. Entries beyond the sockets in use keep in_use false, which passed() and record_step
// rely on.
StepResult GangJob::run_step(const Step& step, const std::function<void(std::uint32_t)>& progress) {
  StepResult result;
  result.step = step;
  const int in_use = parts_.setup.sockets_in_use;
  for (int s = 0; s < in_use; ++s) result.sockets[static_cast<std::size_t>(s)].in_use = true;
  // Set before the core starts, so that a stop ahead of the first progress report still names the
  // zone's start and not an address from the step before.
  next_address_ = parts_.setup.zone_device_start;
  JobObserver observer(progress, next_address_);
  // The whole result is replaced, in_use included, so a check passed in here has to set in_use
  // itself, as from_check and after_run do.
  const auto each_socket = [&](const std::function<SocketResult(int)>& check) {
    for (int s = 0; s < in_use; ++s) result.sockets[static_cast<std::size_t>(s)] = check(s);
  };
  // Flash chips are asked for their identifier codes before they are erased
  // or programmed: an empty socket reads like a blank chip.
  const ops::IdentityCheck identity{parts_.setup.device_class == catalogue::kEeprom, flash_id_};
  const auto refused = [&](int s) -> std::optional<SocketResult> {
    const auto& id = observer.refused[static_cast<std::size_t>(s)];
    if (!id) return std::nullopt;
    // The phase "identity" is also what auto_run tests for below; change the two together.
    return SocketResult{true, Verdict::rejected, {}, 0, 0, "identity", identity_note(*id, flash_id_)};
  };
  // A socket after a run that writes: refused by its identity, rejected
  // where it was taken out, stopped with the run, or still in it.
  const auto after_run = [&](const ops::OperationOutcome& outcome, int s, const char* phase) {
    // The order decides the verdict: a socket rejected before the run was stopped stays rejected,
    // and only those still in it count as stopped. If none of the three applies, the default
    // verdict stands and the socket has passed.
    SocketResult r;
    r.in_use = true;
    const auto& rejection = observer.rejections[static_cast<std::size_t>(s)];
    if (const auto no = refused(s)) {
      r = *no;
    } else if (rejection) {
      r = {true, Verdict::rejected, rejection->address, rejection->expected, rejection->actual, phase, {}};
    } else if (outcome.stopped) {
      r.verdict = Verdict::stopped;
    }
    return r;
  };
  const auto programmed = [&](const ops::ProgramRun& run, int s) {
    SocketResult r = after_run(run.result, s, "program");
    // Taken whatever the verdict, so a rejected socket also shows the pulses its cells needed.
    r.pulses = run.result.sockets[static_cast<std::size_t>(s)].pulses;
    return r;
  };

  switch (step.kind) {
    case StepKind::blank:
      each_socket([&](int s) { return from_check(ops::blank_check_socket(parts_.context, s, observer)); });
      break;
    case StepKind::verify:
      each_socket([&](int s) { return from_check(ops::verify_socket(parts_.context, s, observer)); });
      break;
    case StepKind::erase: {
      // One run erases the gang together; the results are picked apart by socket afterwards. The
      // empty phase leaves a rejection without a phase word.
      const ops::EraseRun run = ops::erase_core(parts_.context, observer, identity);
      each_socket([&](int s) { return after_run(run.result, s, ""); });
      break;
    }
    case StepKind::program: {
      // As key P: the programming run, then the sockets still in it verified.
      const ops::ProgramRun run = ops::program_core(parts_.context, observer, identity);
      each_socket([&](int s) {
        SocketResult r = programmed(run, s);
        if (r.verdict == Verdict::passed) {
          r = from_check(ops::verify_socket(parts_.context, s, observer));
          if (r.verdict != Verdict::passed) r.phase = "verify";
          // from_check has built a new result without pulse counts, so they are put back from the
          // programming run.
          r.pulses = run.result.sockets[static_cast<std::size_t>(s)].pulses;
        }
        return r;
      });
      break;
    }
    case StepKind::auto_run: {
      // As key A: a blank check of every socket; unless every one failed,
      // the programming run and a verification of every socket.
      bool any_blank = false;
      // A socket that fails here is not taken out: if another one is blank, the programming run
      // still follows, but the blank failure stays this socket's verdict.
      for (int s = 0; s < in_use; ++s) {
        SocketResult r = from_check(ops::blank_check_socket(parts_.context, s, observer));
        if (r.verdict != Verdict::passed) r.phase = "blank";
        any_blank = any_blank || r.verdict == Verdict::passed;
        result.sockets[static_cast<std::size_t>(s)] = r;
      }
      // Leaves the switch with the blank results already stored, so nothing is programmed and no
      // pulses are reported.
      if (!any_blank) break;
      const ops::ProgramRun run = ops::program_core(parts_.context, observer, identity);
      for (int s = 0; s < in_use; ++s) {
        SocketResult& r = result.sockets[static_cast<std::size_t>(s)];
        SocketResult p = programmed(run, s);
        // A refused chip is not verified. The refusal is reported only if the blank check had
        // passed, otherwise the earlier failure stands.
        if (p.phase == "identity") {
          if (r.verdict == Verdict::passed) r = p;
          continue;
        }
        SocketResult v = from_check(ops::verify_socket(parts_.context, s, observer));
        if (v.verdict != Verdict::passed) v.phase = "verify";
        // The first thing to go wrong is reported, in the order blank, program, verify. A socket
        // that was blank, was rejected at 0x0100 and then fails verification there too is shown
        // with the phase "program".
        if (r.verdict == Verdict::passed) r = p.verdict != Verdict::passed ? p : v;
        // Set last, because the result may just have been replaced by the verification's, which
        // carries no pulses.
        r.pulses = p.pulses;
      }
      break;
    }
    case StepKind::read: {
      // Each socket's device into its own file; the buffer is given back as
      // it was, so that the steps after this one see the job's data.
      const std::uint32_t first = parts_.setup.zone_buffer_start;
      const std::uint32_t last = parts_.setup.zone_buffer_end;
      // Both ends belong to the zone: 0x0000 to 0x1FFF makes 8192 bytes. The zone's start must not
      // lie above its end, as the difference is unsigned. The 1ULL keeps a full 32-bit range from
      // wrapping to 0.
      std::vector<std::uint8_t> kept(last - first + 1ULL);
      parts_.buffer.read_buffer_bytes(first, kept);
      each_socket([&](int s) {
        SocketResult r;
        r.in_use = true;
        // Each socket is saved from the same buffer range, so its file has to be written before
        // the next socket is read.
        if (!ops::read_socket_to_buffer(parts_.context, s, observer)) {
          r.verdict = Verdict::stopped;
          return r;
        }
        // Sockets count from 0 in the code and from 1 in file names.
        const std::string name = read_file_name(step.read_file, s + 1);
        if (!files::save_range_to_file(name, parts_.buffer, first, last)) {
          // The chip was read, but the step counts as failed because its data was not kept. There
          // is no address, as no byte was wrong.
          r.verdict = Verdict::failed;
          r.note = "cannot write " + name;
        } else {
          r.note = "read into " + name;
        }
        return r;
      });
      // Reached after a stopped read or a failed save as well, since those returns leave only the
      // lambda. A new early exit from this case would have to restore the buffer too.
      for (std::uint32_t i = 0; i < kept.size(); ++i) parts_.buffer.write_buffer_byte(first + i, kept[i]);
      break;
    }
  }
  return result;
}

bool GangJob::open_record(const std::filesystem::path& path, const std::string& lot,
                          const std::string& operator_name, std::string& error) {
  // These labels go with the operations logged later. The file name and digest are copies of the
  // summary, so load has to come first or they are empty.
  parts_.log.source = "run";
  parts_.log.lot = lot;
  parts_.log.operator_name = operator_name;
  parts_.log.file_name = summary_.file_name;
  parts_.log.file_sha256 = summary_.file_sha256;
  if (path.empty()) {
    error =
        "no place for the production record: neither XDG_STATE_HOME nor HOME is set (or give --no-record)";
    return false;
  }
  // Opening is not enough: the record must also accept appends, so that a job is refused at the
  // start and not after chips have been programmed.
  if (parts_.log.open(path) && parts_.log.check_appendable()) return true;
  error = parts_.log.failure();
  return false;
}

void GangJob::record_step(const StepResult& step) {
  // Four entries are passed on whatever the number of sockets in use; the others keep their
  // defaults.
  std::array<record::SocketEntry, 4> entries{};
  for (std::size_t s = 0; s < entries.size(); ++s) {
    const SocketResult& r = step.sockets[s];
    record::SocketEntry& e = entries[s];
    e.in_use = r.in_use;
    if (!r.in_use) continue;
    e.result = r.verdict;
    // The address where a stopped check was interrupted is left out, since it is not a failing
    // address. A chip refused by its identity is rejected but has no address, so none is entered
    // for it either.
    if (r.address && (r.verdict == Verdict::failed || r.verdict == Verdict::rejected)) {
      e.first_failing_address = r.address;
      e.expected = r.expected;
      e.actual = r.actual;
    }
    if (r.pulses) e.pulses = ops::recorded_pulses(*r.pulses);
  }
  // The same three kinds as in needs_data; a new step that works from the buffer's data belongs in
  // both places.
  const bool uses_buffer = step.step.kind == StepKind::program || step.step.kind == StepKind::verify ||
                           step.step.kind == StepKind::auto_run;
  ops::log_operation(parts_.context, step_name(step.step.kind), entries, uses_buffer);
}

void GangJob::pass_lamp(bool on) {
  if (on) {
    parts_.card.pass_lamp_on();
  } else {
    parts_.card.pass_lamp_off();
  }
}

// Asks the card at each call and keeps nothing in the job between calls; a value other than 0
// counts as pressed.
bool GangJob::start_key_pressed() { return hw::poll_start_key(parts_.card) != 0; }

void GangJob::reset_card() { parts_.card.reset_card(); }

}  // namespace kordex::run
