/*
 * Turns the words of the command line into one request, opens the record for reading only, and
 * hands it to one of three report writers. The arguments are checked in full before the file
 * system is looked at, so a bad option is reported even when the record is missing. A step that
 * fails fills the shared `error` text, which is printed on `err` behind one prefix, and its exit
 * status tells which kind of step it was. Every path that has written a report or the help text
 * ends in written(), which decides between 0 and 1.
 */
#include "record/record_command.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <system_error>

#include "host/quoted.h"
#include "record/production_record.h"
#include "record/reports.h"

namespace kordex::record {

namespace fs = std::filesystem;

namespace {

// The help text and the header promise these numbers to callers, so all three places change
// together.
constexpr int status_unwritten = 1;
constexpr int status_usage = 2;
// Also the status when there is no path at all and when a read breaks off halfway.
constexpr int status_unopened = 3;

enum class Report { yield, csv, marginal };

struct Request {
  Report report = Report::yield;
  Since since;
  std::uint32_t hundredths = 0;  // --marginal's percentage
  // Unset without --record, and then the caller's default path is taken. An empty value is refused
  // while parsing, so a path set here is not empty.
  std::optional<fs::path> path;
};

// "--since=" matches and gives an empty value, which the caller has to refuse; plain "--since"
// does not match. `value` is left alone on a mismatch, so a chain of calls can share one string.
bool take_value(const std::string& arg, const char* name, std::string& value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

// 0 to 100 with up to two decimals, in hundredths.
std::optional<std::uint32_t> read_percentage(const std::string& text) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
  const auto all_digits = [](const std::string& s) {
    // True for an empty text too, which is why both callers test for emptiness first.
    return s.find_first_not_of("0123456789") == std::string::npos;
  };
  // Three digits at most keep std::stoul below from overflowing, and the digit test keeps out
  // signs and blanks. ".5" is refused here for its empty whole part, "5." by the next test.
  if (whole.empty() || whole.size() > 3 || !all_digits(whole)) return std::nullopt;
  if (point != std::string::npos && (decimals.empty() || decimals.size() > 2 || !all_digits(decimals)))
    return std::nullopt;
  // "2.5" gives 2 * 100 + 5 * 10 = 250 and "2.05" gives 200 + 5 = 205: a single decimal counts
  // tenths.
  std::uint32_t value = static_cast<std::uint32_t>(std::stoul(whole)) * 100;
  if (!decimals.empty())
    value += static_cast<std::uint32_t>(std::stoul(decimals)) * (decimals.size() == 1 ? 10 : 1);
  // "100.00" is 10000 and still passes; "100.01" and "999" do not.
  if (value > 10000) return std::nullopt;
  return value;
}

// The line for an option given without its value.
std::string needs_value(const std::string& option) {
  const char* example = option == "--since" ? "2026-12-01" : option == "--marginal" ? "5" : "line1.sqlite";
  return option + " needs a value, for example " + option + "=" + example;
}

// The request, or the one line saying what is wrong with the arguments.
std::optional<Request> read_request(const std::vector<std::string>& args, std::string& error) {
  // The first bad word ends the parse. An option given twice is accepted, and its last value
  // counts.
  Request r;
  bool csv = false;
  bool marginal = false;
  for (const std::string& arg : args) {
    std::string value;
    if (arg == "--csv") {
      csv = true;
    } else if (take_value(arg, "--since", value)) {
      // The day is later compared as text with the recorded times, so only the exact form gives a
      // meaningful range.
      if (!is_day(value)) {
        error =
            "--since needs a day as YYYY-MM-DD, for example --since=2026-12-01, not " + host::quoted(value);
        return std::nullopt;
      }
      r.since = value;
    } else if (take_value(arg, "--marginal", value)) {
      const auto hundredths = read_percentage(value);
      if (!hundredths) {
        error =
            "--marginal needs a percentage from 0 to 100 with up to two decimals, for example "
            "--marginal=5, not " +
            host::quoted(value);
        return std::nullopt;
      }
      // Kept apart from the number, because --marginal=0 is a valid request.
      marginal = true;
      r.hundredths = *hundredths;
    } else if (take_value(arg, "--record", value)) {
      if (value.empty()) {
        error = "--record needs the record's path, for example --record=line1.sqlite";
        return std::nullopt;
      }
      r.path = value;
    } else if (arg == "--since" || arg == "--marginal" || arg == "--record") {
      // Values are taken only after "=", so "--record line1.sqlite" as two words stops here at the
      // first of them.
      error = needs_value(arg);
      return std::nullopt;
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option " + host::quoted(arg) + " (see kordex record --help)";
      return std::nullopt;
    } else {
      error = "unexpected word " + host::quoted(arg) + " (see kordex record --help)";
      return std::nullopt;
    }
  }
  // Tested after the loop, so the order of the two options does not matter.
  if (csv && marginal) {
    error = "--csv and --marginal are two reports: give one of them";
    return std::nullopt;
  }
  r.report = csv ? Report::csv : marginal ? Report::marginal : Report::yield;
  return r;
}

// Every byte of the output written, or the status of the line saying not.
// The reason is given when the last flush failed with one; errno from before
// it belongs to whatever else ran last.
int written(std::ostream& out, std::ostream& err) {
  // Stays 0 when the stream had already failed before this call; the message then gives no reason.
  // A failed stream stays failed, so this one check at the end covers everything written earlier.
  int why = 0;
  if (out) {
    errno = 0;
    out.flush();
    why = errno;
  }
  if (out) return 0;
  err << "kordex record: cannot write standard output"
      << (why != 0 ? ": " + std::string(std::strerror(why)) : "") << '\n';
  return status_unwritten;
}

}  // namespace

std::string record_usage_text() {
  return "usage: kordex record [--since=DATE] [--csv | --marginal=PCT] [--record=PATH]\n"
         "\n"
         "The production record: every device operation of kordex, from the screen or\n"
         "from kordex run, with the device, the file, the lot and each socket's result.\n"
         "PATH is the record (default $XDG_STATE_HOME/kordex/record.sqlite,\n"
         "~/.local/state/kordex/record.sqlite); it is only read.\n"
         "\n"
         "  (no report option)   yield per day, device and operation, then per socket\n"
         "                       1 to 4 over the whole range (the lowest one marked);\n"
         "                       days are UTC, a yield is rounded down\n"
         "  --csv                every socket row with its operation, as CSV (RFC 4180,\n"
         "                       a header line, numbers in decimal)\n"
         "  --marginal=PCT       the chips that passed Program or Auto with more than PCT\n"
         "                       percent (0 to 100, as 5 or 2.5) of their cells needing\n"
         "                       more than one pulse: they passed, but may not last\n"
         "  --since=DATE         only the operations from DATE (YYYY-MM-DD, UTC) on\n"
         "  --record=PATH        the record at PATH\n"
         "  --help               this text\n"
         "\n"
         "Exit status: 0 done (also when nothing is recorded yet), 1 standard output\n"
         "could not be written, 2 bad arguments, 3 the record cannot be opened or read.\n";
}

int run_record_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const fs::path& default_path) {
  for (const std::string& arg : args) {
    // --help wins wherever it stands, even beside bad arguments, and so read_request() never meets
    // it.
    if (arg != "--help") continue;
    out << record_usage_text();
    return written(out, err);
  }
  std::string error;
  const auto request = read_request(args, error);
  if (!request) {
    err << "kordex record: " << error << '\n';
    return status_usage;
  }
  const fs::path path = request->path ? *request->path : default_path;
  if (path.empty()) {
    err << "kordex record: no record: neither XDG_STATE_HOME nor HOME is set (give --record=PATH)\n";
    return status_unopened;
  }
  // With an error_code the call does not throw. Failures other than a missing file, such as a
  // denied directory, fall through to open_read_only(), which words the error.
  std::error_code ec;
  if (fs::status(path, ec).type() == fs::file_type::not_found) {
    // Nothing recorded yet; reading makes nothing.
    if (request->report == Report::csv) {
      // The header alone is still a valid CSV table, so the remark goes to `err` and stays out of
      // the data.
      out << csv_header();
      err << "kordex record: no operations recorded\n";
    } else {
      out << "no operations recorded\n";
    }
    return written(out, err);
  }
  auto record = ProductionRecord::open_read_only(path, error);
  if (!record) {
    err << "kordex record: " << error << '\n';
    return status_unopened;
  }
  bool read = true;
  switch (request->report) {
    case Report::yield:
      read = write_yield_report(*record, request->since, out, error);
      break;
    case Report::marginal:
      read = write_marginal_report(*record, request->since, request->hundredths, out, error);
      break;
    case Report::csv: {
      const auto rows = write_csv(*record, request->since, out, error);
      read = rows.has_value();
      // Each operation gives four rows, so no rows means no operations; the output matches that
      // for a missing file.
      if (rows && *rows == 0) err << "kordex record: no operations recorded\n";
      break;
    }
  }
  if (!read) {
    // The CSV report writes while it reads, so rows may already be waiting in `out`; they are
    // pushed out ahead of the error line. The read failure decides the status, whatever this flush
    // does.
    out.flush();
    err << "kordex record: " << error << '\n';
    return status_unopened;
  }
  return written(out, err);
}

}  // namespace kordex::record
