// The reports of the production record, each over the operations from a day
// on (or all of them): the yield tables, every socket row as CSV, and the
// chips that passed but needed many pulses.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "record/production_record.h"

namespace kordex::record {

// The first UTC day of the operations reported, "YYYY-MM-DD"; none: all.
using Since = std::optional<std::string>;

// Yield per day (UTC), device and operation: operations, sockets in use,
// passed, failed, rejected, stopped and the yield (passed of those in use,
// rounded down, so 100.0% is every one); then the same per socket 1 to 4 over
// the whole range, the socket of the lowest yield marked. "no operations
// recorded" when there are none. False with `error` when the record cannot
// be read.
bool write_yield_report(ProductionRecord& record, const Since& since, std::ostream& out, std::string& error);

// The header line, then each operation's four socket rows with the
// operation's fields, in the order appended: comma-separated, lines ending
// in CR LF, a field quoted when it holds a comma, a double quote (doubled),
// CR or LF; numbers in decimal, an unknown value empty. Returns the rows
// written, or nullopt with `error`.
std::optional<std::uint64_t> write_csv(ProductionRecord& record, const Since& since, std::ostream& out,
                                       std::string& error);

// The CSV's header line, with its CR LF.
[[nodiscard]] const char* csv_header();

// The chips that passed Program or Auto (socket rows with their pulse
// counts) with more than `hundredths` / 100 percent of their cells needing
// more than one pulse: they passed, but may not last.
bool write_marginal_report(ProductionRecord& record, const Since& since, std::uint32_t hundredths,
                           std::ostream& out, std::string& error);

// A percentage of `hundredths` / 100 as the operator wrote it: "5", "5.5", "0.25".
[[nodiscard]] std::string percent_text(std::uint32_t hundredths);

}  // namespace kordex::record
