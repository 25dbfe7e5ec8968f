#include "run/run_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_write.h"
#include "run/gang_job.h"
#include "run/recipe.h"

namespace kordex::run {
namespace {

// A signal, or standard output closed, seen at a safe point: the run stops
// there.
struct Stopped {
  int signal_number = 0;  // 0: the output was closed
};

std::string hex2(std::uint8_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  return {digits[value >> 4U], digits[value & 0x0FU]};
}

// "socket 2  program  FAILED at 000123  expected 58 read 5A (bit 1 never programmed)"
std::string socket_line(int socket, const StepResult& step, const SocketResult& r) {
  std::string word = step_name(step.step.kind);
  word.resize(std::max<std::size_t>(word.size(), 8), ' ');
  std::string line = "socket " + std::to_string(socket) + "  " + word + " ";
  switch (r.verdict) {
    case Verdict::passed:
      line += "passed";
      break;
    case Verdict::stopped:
      line += "STOPPED";
      if (r.address) line += " at " + hex6(*r.address);
      break;
    case Verdict::failed:
    case Verdict::rejected:
      line += r.verdict == Verdict::failed ? "FAILED" : "REJECTED";
      if (r.address) {
        line += " at " + hex6(*r.address);
        if (!r.phase.empty() && step.step.kind == StepKind::auto_run) line += " in " + r.phase;
        line += "  expected " + hex2(r.expected) + " read " + hex2(r.actual);
        const std::string bits = bit_detail(r.expected, r.actual);
        if (!bits.empty()) line += " (" + bits + ")";
      }
      break;
  }
  if (!r.note.empty()) line += "  " + r.note;
  return line;
}

// An unused socket gets only its number and in_use. The address, bytes and phase are left out for
// a pass, and the bytes for a stop too, so a reader must treat these keys as optional.
nlohmann::json socket_json(int socket, const SocketResult& r) {
  nlohmann::json j{{"socket", socket}, {"in_use", r.in_use}};
  if (!r.in_use) return j;
  j["result"] = std::string(record::result_name(r.verdict));
  if (r.address && r.verdict != Verdict::passed) {
    j["address"] = hex6(*r.address);
    if (r.verdict != Verdict::stopped) {
      j["expected"] = hex2(r.expected);
      j["actual"] = hex2(r.actual);
      j["bits"] = bit_detail(r.expected, r.actual);
    }
  }
  if (!r.phase.empty() && r.verdict != Verdict::passed) j["phase"] = r.phase;
  if (!r.note.empty()) j["note"] = r.note;
  return j;
}

// The --json file: opened without blocking (a FIFO without a reader is
// refused at once, as the printers refuse one), then written as a whole.
class ResultsFile {
 public:
  ResultsFile() = default;
  ~ResultsFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;

  bool open(const std::string& path, std::string& error) {
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
      error = errno == ENXIO ? "a FIFO that nobody reads" : std::strerror(errno);
      return false;
    }
    // Not blocking was for the open only: a slow reader is waited for.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
  }
  bool write(std::string_view text) {
    const bool written = host::write_all(fd_, text);
    return ::close(std::exchange(fd_, -1)) == 0 && written;
  }

 private:
  int fd_ = -1;
};

// "000100-0005D1"
std::string range_word(const files::AddressRun& run) { return hex6(run.first) + "-" + hex6(run.last); }

// What the file put into the buffer, and, when it covers less of the zone
// than the sockets take, where the fill byte goes instead:
//   loaded  intel  1234 bytes  000100-0005D1  sha256 ...
//   warning: the file does not cover 000000-0000FF, 0005D2-01FFFF of the
//   zone (130862 bytes): they hold the fill byte 00 (one line)
std::string loaded_lines(const LoadedFile& loaded, const std::string& sha256) {
  std::string text = std::string("loaded  ") + format_word(loaded.format) + "  " +
                     std::to_string(loaded.bytes) + " bytes  " + range_word({loaded.lowest, loaded.highest}) +
                     "  sha256 " + sha256 + "\n";
  if (loaded.not_covered.empty()) return text;
  constexpr std::size_t shown = 4;
  std::uint64_t bytes = 0;
  std::string ranges;
  for (std::size_t i = 0; i < loaded.not_covered.size(); ++i) {
    const files::AddressRun& run = loaded.not_covered[i];
    bytes += std::uint64_t{run.last} - run.first + 1;
    if (i < shown) ranges += (i == 0 ? "" : ", ") + range_word(run);
  }
  if (loaded.not_covered.size() > shown)
    ranges += " and " + std::to_string(loaded.not_covered.size() - shown) + " more ranges";
  text +=
      "warning: the file does not cover " + ranges + " of the zone (" + std::to_string(bytes) + " bytes): ";
  // A job's buffer is new, its bytes 00: --fill=keep keeps those.
  text += loaded.fill == files::UnusedFill::ones    ? "they hold the fill byte FF"
          : loaded.fill == files::UnusedFill::zeros ? "they hold the fill byte 00"
                                                    : "they keep the new buffer's 00 (--fill=keep)";
  return text + "\n";
}

// Progress of a step on standard error: a bar, the addresses done and the
// rate, at most ten times a second.
class ProgressBar {
 public:
  // A total of 0 is taken as 1, since at() divides by it.
  ProgressBar(std::ostream& err, bool shown, const char* step, std::uint32_t first, std::uint32_t total)
      : err_(err), shown_(shown), step_(step), first_(first), total_(total == 0 ? 1 : total) {}
  ~ProgressBar() {
    // Wipes the bar so that the result lines start on a clean row; nothing is written when no bar
    // was ever drawn.
    if (shown_ && drawn_) err_ << "\r\x1b[K" << std::flush;
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void at(std::uint32_t address) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Testing drawn_ first lets the first call draw at once, while last_ still holds no real time.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    // Counts the address itself as done, and gives 0 for one below the start. With first 1000 and
    // total 2000 (hex), address 1FFF gives 4096 done of 8192, so 4096 * 30 / 8192 fills 15 of the
    // 30 places.
    const std::uint64_t done = address >= first_ ? std::uint64_t{address} - first_ + 1 : 0;
    const double seconds = std::chrono::duration<double>(now - began_).count();
    // The cap at 30 also keeps the count of dots below from going negative when an address lies
    // past the total. The product is taken in 64 bits, so a large walk does not overflow it.
    const int filled = static_cast<int>(std::min<std::uint64_t>(30, done * 30 / total_));
    err_ << '\r' << step_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(30 - filled), '.') << "] " << hex6(address) << "  "
         << static_cast<long>(seconds > 0 ? static_cast<double>(done) / seconds : 0.0) << " addresses/s\x1b[K"
         << std::flush;
  }

 private:
  std::ostream& err_;
  bool shown_;
  const char* step_;
  std::uint32_t first_;
  // 64 bits wide so that the division in at() is done in 64 bits throughout.
  std::uint64_t total_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

// One gang: every step in order, its lines as they come. A signal stops it
// at the next address; what was done stands.
struct GangOutcome {
  std::vector<StepResult> steps;
  int stopped_by = 0;          // the signal
  bool output_closed = false;  // or standard output, closed
  [[nodiscard]] bool stopped() const { return stopped_by != 0 || output_closed; }
  [[nodiscard]] bool passed() const {
    if (stopped()) return false;
    for (const StepResult& s : steps) {
      if (!s.passed()) return false;
    }
    return true;
  }
};

GangOutcome run_gang(GangJob& job, const std::vector<Step>& steps, RunStreams& streams) {
  GangOutcome gang;
  for (const Step& step : steps) {
    try {
      ProgressBar bar(streams.err, streams.progress, step_name(step.kind), job.setup().zone_device_start,
                      job.walk_length());
      std::function<void(std::uint32_t)> progress;
      if (streams.progress) progress = [&bar](std::uint32_t address) { bar.at(address); };
      StepResult result = job.run_step(step, progress);
      gang.steps.push_back(std::move(result));
    } catch (const Stopped& stop) {
      StepResult result;
      result.step = step;
      for (int s = 0; s < job.setup().sockets_in_use; ++s) {
        result.sockets[static_cast<std::size_t>(s)] = {true, Verdict::stopped, job.next_address(), 0, 0, {},
                                                       {}};
      }
      gang.steps.push_back(std::move(result));
      gang.stopped_by = stop.signal_number;
      gang.output_closed = stop.signal_number == 0;
    }
    const StepResult& done = gang.steps.back();
    job.record_step(done);
    for (int s = 0; s < 4; ++s) {
      const SocketResult& r = done.sockets[static_cast<std::size_t>(s)];
      if (r.in_use) streams.out << socket_line(s + 1, done, r) << '\n';
    }
    // Lines nobody can read end the job as a closed output found in a step
    // does: the steps after this one would go unreported.
    streams.out.flush();
    if (!streams.out) gang.output_closed = true;
    if (gang.stopped()) break;
  }
  return gang;
}

// A socket over the gang's steps: passed only when it passed every one;
// otherwise its first verdict that was not a pass.
Verdict socket_verdict(const GangOutcome& gang, int s) {
  // Reads the steps in the order they ran, so a socket that failed in program and was then stopped
  // in verify counts as failed, not stopped.
  for (const StepResult& step : gang.steps) {
    const Verdict v = step.sockets[static_cast<std::size_t>(s)].verdict;
    if (v != Verdict::passed) return v;
  }
  return Verdict::passed;
}

std::string summary_line(const GangOutcome& gang, int in_use) {
  std::string passed;
  std::string failed;
  std::string stopped;
  for (int s = 0; s < in_use; ++s) {
    const Verdict v = socket_verdict(gang, s);
    (v == Verdict::passed ? passed : v == Verdict::stopped ? stopped : failed) += " " + std::to_string(s + 1);
  }
  std::string line = gang.passed() ? "PASSED" : gang.stopped() ? "STOPPED" : "FAILED";
  line += "  passed:" + (passed.empty() ? std::string(" none") : passed);
  line += "  failed:" + (failed.empty() ? std::string(" none") : failed);
  if (!stopped.empty()) line += "  stopped:" + stopped;
  return line;
}

nlohmann::json gang_json(const GangOutcome& gang) {
  nlohmann::json steps = nlohmann::json::array();
  for (const StepResult& step : gang.steps) {
    nlohmann::json sockets = nlohmann::json::array();
    for (int s = 0; s < 4; ++s)
      sockets.push_back(socket_json(s + 1, step.sockets[static_cast<std::size_t>(s)]));
    nlohmann::json j{{"step", step_name(step.step.kind)}, {"sockets", sockets}};
    if (step.step.kind == StepKind::read) j["file"] = step.step.read_file;
    steps.push_back(j);
  }
  nlohmann::json j{{"steps", steps}, {"passed", gang.passed()}};
  if (gang.stopped_by != 0) j["stopped_by_signal"] = gang.stopped_by;
  if (gang.output_closed) j["stopped_by_closed_output"] = true;
  return j;
}

// The large result of a gang for the operator at the line: one line a socket.
void show_gang(std::ostream& out, const GangOutcome& gang, int in_use) {
  out << "\n";
  for (int s = 0; s < in_use; ++s) {
    const bool ok = !gang.stopped() && socket_verdict(gang, s) == Verdict::passed;
    out << "    ####  SOCKET " << s + 1 << "   " << (ok ? "PASS" : "FAIL -- DISCARD THE CHIP") << "  ####\n";
  }
  out << "\n";
}

}  // namespace

int run_gang_job(host::Host& host, const RunRequest& given, RunStreams streams) {
  RunRequest request = given;
  std::string error;
  // A recipe is the whole job: it is read, and its file checked once it is
  // loaded, before the card is touched.
  std::optional<Recipe> recipe;
  if (request.recipe) {
    const JobRequest& asked = request.job;
    if (asked.device || asked.algorithm || asked.mode || asked.file || asked.format || asked.offset ||
        asked.fill || asked.zone) {
      streams.err << "kordex run: the recipe sets the job; --device, --algorithm, --mode, --file, --format, "
                     "--offset, --fill and --zone are not taken with --recipe\n";
      return status_bad_request;
    }
    recipe = read_recipe(*request.recipe, error);
    if (!recipe) {
      streams.err << "kordex run: " << error << '\n';
      return status_bad_request;
    }
    std::vector<Step> steps = std::move(request.job.steps);
    request.job = recipe->job;
    if (!steps.empty()) request.job.steps = std::move(steps);
    if (request.job.steps.empty()) {
      streams.err << "kordex run: no step to run: the recipe has none and none was given\n";
      return status_bad_request;
    }
  }
  GangJob job(host);
  if (!job.set_up(request.job, error)) {
    streams.err << "kordex run: " << error << '\n';
    return status_bad_request;
  }
  // The steps that write or compare chips need the bytes meant for them: the
  // buffer of a job without a file holds nobody's data.
  if (!request.job.file) {
    for (const Step& step : request.job.steps) {
      if (!needs_data(step.kind)) continue;
      streams.err << "kordex run: " << step_name(step.kind)
                  << " needs the data for the chips: give --file=FILE or --recipe=FILE "
                     "(blank, erase and read= need none)\n";
      return status_bad_request;
    }
  }
  if (!job.load(request.job, error)) {
    streams.err << "kordex run: " << error << '\n';
    return status_bad_request;
  }
  if (recipe) {
    if (const std::string mismatch = recipe_hash_mismatch(*recipe, job.summary().file_sha256);
        !mismatch.empty()) {
      streams.err << "kordex run: " << mismatch << '\n';
      return status_bad_request;
    }
  }
  // The record before the card: a job that cannot be recorded is not run.
  if (!request.no_record && !job.open_record(host.record_path, request.lot, request.operator_name, error)) {
    streams.err << "kordex run: " << error << '\n';
    return status_card_unusable;
  }
  // The results' file, opened before the card too: one that cannot take
  // them (a directory that is not there, a FIFO nobody reads) is found now,
  // not after four chips are programmed, and never blocks the job.
  ResultsFile results;
  if (request.json && *request.json != "-" && !results.open(*request.json, error)) {
    streams.err << "kordex run: the results cannot be written to " << *request.json << ": " << error << '\n';
    return status_card_unusable;
  }
  job.start_card();
  // SIGINT, SIGTERM and SIGHUP, and standard output closed, are acted on
  // between two device addresses: the card is reset there and the step ends
  // as stopped.
  const host::BreakHandler saved = host.break_vector;
  host.break_vector = [&host, &job] {
    job.reset_card();
    throw Stopped{host.signals.pending()};
  };
  host::OutputWatch* const saved_watch = host.output_watch;
  host.output_watch = streams.out_watch;

  const JobSummary& summary = job.summary();
  streams.out << "job  " << summary.device << "  " << summary.algorithm << "  mode "
              << mode_word(summary.mode) << "  zone " << zone_word(summary.zone);
  if (!summary.file_name.empty()) streams.out << "  file " << summary.file_name;
  streams.out << '\n';
  if (summary.loaded) streams.out << loaded_lines(*summary.loaded, summary.file_sha256);
  // Out before the first step: a reader sees at once what is being done.
  streams.out.flush();

  const int in_use = job.setup().sockets_in_use;
  std::vector<GangOutcome> gangs;
  int stopped_by = 0;
  bool output_closed = false;
  if (!request.each_start) {
    gangs.push_back(run_gang(job, request.job.steps, streams));
    stopped_by = gangs.back().stopped_by;
    output_closed = gangs.back().output_closed;
    streams.out << "result  " << summary_line(gangs.back(), in_use) << '\n';
  } else {
    // One gang a start-key press, until a signal or a closed output ends the
    // session.
    try {
      for (;;) {
        streams.out << "waiting for the start key (gang " << gangs.size() + 1 << ")\n";
        streams.out.flush();
        if (!streams.out) {
          output_closed = true;
          break;
        }
        // The press itself turns the last gang's pass lamp off.
        while (!job.start_key_pressed()) {
          host.safe_point();
          host.polling_pause();
        }
        gangs.push_back(run_gang(job, request.job.steps, streams));
        const GangOutcome& gang = gangs.back();
        streams.out << "result  " << summary_line(gang, in_use) << '\n';
        show_gang(streams.out, gang, in_use);
        if (gang.passed()) job.pass_lamp(true);
        if (gang.stopped()) {
          stopped_by = gang.stopped_by;
          output_closed = gang.output_closed;
          break;
        }
      }
    } catch (const Stopped& stop) {
      // The session ends between gangs.
      output_closed = stop.signal_number == 0;
    }
    int passed = 0;
    for (const GangOutcome& g : gangs) passed += g.passed() ? 1 : 0;
    streams.out << "gangs  " << gangs.size() << "  passed " << passed << "  failed "
                << gangs.size() - static_cast<std::size_t>(passed) << '\n';
  }
  job.reset_card();
  host.break_vector = saved;
  host.output_watch = saved_watch;
  // The last lines too: a reader gone before them is an output error.
  streams.out.flush();
  output_closed = output_closed || !streams.out;

  bool all_passed = stopped_by == 0 && !output_closed;
  for (const GangOutcome& g : gangs) all_passed = all_passed && g.passed();
  int status = stopped_by != 0 ? 128 + stopped_by : all_passed ? status_passed : status_failed;
  // An output error: the results could not all be given, so the job is no
  // pass, whatever the chips.
  if (output_closed)
    streams.err << "kordex run: standard output was closed: the job stopped there, with the card reset\n";
  if (!job.record_failure().empty()) {
    streams.err << "kordex run: the production record was not written: " << job.record_failure() << '\n';
    if (status < 128) status = status_card_unusable;
  }

  if (request.json) {
    nlohmann::json doc{{"device", summary.device},
                       {"algorithm", summary.algorithm},
                       {"mode", mode_word(summary.mode)},
                       {"zone", zone_word(summary.zone)},
                       {"lot", request.lot},
                       {"operator", request.operator_name},
                       {"status", status}};
    if (summary.loaded) {
      const LoadedFile& loaded = *summary.loaded;
      nlohmann::json not_covered = nlohmann::json::array();
      for (const files::AddressRun& run : loaded.not_covered) not_covered.push_back(range_word(run));
      doc["file"] = {{"name", summary.file_name},
                     {"sha256", summary.file_sha256},
                     {"format", format_word(loaded.format)},
                     {"bytes", loaded.bytes},
                     {"range", range_word({loaded.lowest, loaded.highest})},
                     {"fill", fill_word(loaded.fill)},
                     {"not_covered", not_covered}};
    }
    nlohmann::json list = nlohmann::json::array();
    for (const GangOutcome& g : gangs) list.push_back(gang_json(g));
    doc["gangs"] = list;
    // A name that is not UTF-8 is kept as far as it goes: bad bytes become
    // U+FFFD rather than failing the document.
    const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    bool written = false;
    if (*request.json == "-" && output_closed) {
      written = true;  // nowhere to go, and said so already
    } else if (*request.json == "-") {
      streams.out << text;
      streams.out.flush();
      written = static_cast<bool>(streams.out);
    } else {
      written = results.write(text);
    }
    if (!written) {
      streams.err << "kordex run: the results could not be written to " << *request.json << '\n';
      if (status < 128) status = status_card_unusable;
    }
  }
  return status;
}

}  // namespace kordex::run
