// kordex record: the reports of the production record from the command line.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kordex::record {

// `args` are the words of kordex record (the options before "record" and
// the words after it); `default_path` is the record without --record (empty:
// none). Returns the exit status: 0 done, 1 `out` could not be written, 2 bad
// arguments, 3 the record cannot be opened or read (one line on `err` for
// 1 to 3). A record that does not exist yet is no error: it has no
// operations, and it is not made.
int run_record_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const std::filesystem::path& default_path);

// The text of kordex record --help.
[[nodiscard]] std::string record_usage_text();

}  // namespace kordex::record
