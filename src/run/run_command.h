// `kordex run`: one gang job (or, with --each-start, one a start-key press)
// without the screen, a line per step and socket on standard output, a
// summary, an optional JSON document, and an exit status a script can trust.
#pragma once

#include <iosfwd>

#include "host/host.h"
#include "run/run_request.h"

namespace kordex::run {

// Exit statuses.
inline constexpr int status_passed = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_bad_request = 2;
inline constexpr int status_card_unusable = 3;

struct RunStreams {
  std::ostream& out;
  std::ostream& err;
  // Standard error is a terminal: progress is shown there.
  bool progress = false;
  // The watch on standard output, whose closing stops the job as a signal
  // does; none: only a failed write shows it.
  host::OutputWatch* out_watch = nullptr;
};

// Runs the request on the host's card; returns the exit status.
int run_gang_job(host::Host& host, const RunRequest& request, RunStreams streams);

}  // namespace kordex::run
