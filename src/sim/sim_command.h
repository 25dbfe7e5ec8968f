// kordex sim: the bench of the simulated card from the command line, with no
// terminal: what the sockets hold, new chips, the UV eraser, a bench reader
// and writer of chip images, and the faults.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kordex::sim {

// `args` are the words after "sim". Returns the exit status: 0 done, 1 the
// bench could not do it or `out` could not be written, 2 bad arguments (one
// line on `err` for 1 and 2). `in` is what "load N -" reads.
int run_sim_command(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err);
// The same on standard input.
int run_sim_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The text of kordex sim --help.
[[nodiscard]] std::string sim_usage_text();

}  // namespace kordex::sim
