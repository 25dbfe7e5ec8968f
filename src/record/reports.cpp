/*
 * Builds the three reports, each from a single pass of each_operation() whose callback works only
 * on the entry it is given, since the record must not be used during the read. The yield and
 * marginal reports collect in memory and print after the read has succeeded, so a failed read
 * leaves `out` untouched. The CSV report streams its rows, so its output can end early when the
 * read fails. An empty record or range is a success with a line or a bare header, not an error.
 * None of the reports checks `out` for write failures; that is left to the caller.
 */
#include "record/reports.h"

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/quoted.h"

namespace kordex::record {

namespace {

// A plain-text table: columns two spaces apart, text to the left and
// numbers to the right of their column, no blanks at the ends of lines.
class Table {
 public:
  enum class Align { left, right };
  struct Column {
    std::string title;
    Align align;
  };
  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

  // A row needs a cell for every column, an empty one included, because write() indexes rows by
  // column number.
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

  // Widths come from all rows, so nothing can be printed until the table is complete.
  void write(std::ostream& out) const {
    std::vector<std::size_t> width(columns_.size());
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      width[c] = columns_[c].title.size();
      for (const auto& row : rows_) width[c] = std::max(width[c], row[c].size());
    }
    // `cell` maps a column number to its text, which lets the title line and the rows share one
    // layout.
    auto line = [&](auto cell) {
      std::string text;
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        const std::string& value = cell(c);
        // Cannot wrap below zero: the width is the maximum over the title and all cells of the
        // column.
        const std::string pad(width[c] - value.size(), ' ');
        if (c > 0) text += "  ";
        text += columns_[c].align == Align::right ? pad + value : value + pad;
      }
      // Removes the padding of a left-aligned last column. For a line of blanks only,
      // find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
      text.erase(text.find_last_not_of(' ') + 1);
      out << text << '\n';
    };
    line([&](std::size_t c) -> const std::string& { return columns_[c].title; });
    for (const auto& row : rows_) line([&](std::size_t c) -> const std::string& { return row[c]; });
  }

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

using Align = Table::Align;

// Text of the record as a table shows it: "-" when not known, and no byte
// that could drive the terminal.
std::string shown(const std::string& text) { return text.empty() ? "-" : host::printable(text); }

// The record takes each count up to 2^63 - 1, so a sum of four of them, and
// such a sum times 10000, need more than 64 bits to stay exact.
__extension__ using Wide = unsigned __int128;

// std::to_string takes no 128-bit numbers. Digits come out lowest first and are put in front; the
// loop runs at least once, so 0 gives "0".
std::string decimal(Wide value) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return text;
}

// `part` of `whole` (part <= whole) in percent with `decimals` (1 or 2)
// decimals, rounded down or up; "-" of nothing.
std::string percent(Wide part, Wide whole, int decimals, bool round_up) {
  if (whole == 0) return "-";
  // The number of units in 100%: tenths of a percent for one decimal, hundredths for two.
  const std::uint64_t scale = decimals == 1 ? 1000 : 10000;
  // Adding whole - 1 before the division rounds up. 1 of 3 with two decimals is 10000 / 3 = 3333
  // rounded down and 10002 / 3 = 3334 rounded up, shown as 33.34%. As part <= whole, the quotient
  // never exceeds `scale` and fits in 64 bits.
  const auto units = static_cast<std::uint64_t>((part * scale + (round_up ? whole - 1 : 0)) / whole);
  const std::uint64_t one = scale / 100;
  std::string fraction = std::to_string(units % one);
  // Puts back leading zeros: 205 units with two decimals leave a rest of 5, which becomes "05" and
  // so "2.05%".
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return std::to_string(units / one) + "." + fraction + "%";
}

// The sockets in use of a set of operations, by result.
struct Tally {
  // Counted by the caller, not by add(), which runs once a socket and would count an operation up
  // to four times.
  std::uint64_t operations = 0;
  std::uint64_t in_use = 0;
  // Indexed by the value of SocketResult, so the order must stay that of the enum.
  std::array<std::uint64_t, 4> by_result{};  // passed, failed, rejected, stopped

  void add(const SocketEntry& socket) {
    // An unused socket reads back with the default result, passed; counting it would raise the
    // yield.
    if (!socket.in_use) return;
    ++in_use;
    ++by_result[static_cast<std::size_t>(socket.result)];
  }
  [[nodiscard]] std::uint64_t passed() const { return by_result[0]; }
  // passed / in use, in thousandths, to compare sockets by.
  [[nodiscard]] std::uint64_t yield_per_mille() const { return in_use == 0 ? 0 : passed() * 1000 / in_use; }

  // The counts and the yield, as table cells.
  [[nodiscard]] std::vector<std::string> cells() const {
    // In the order of the titles in tally_columns(); the two have to change together.
    return {std::to_string(in_use),       std::to_string(by_result[0]), std::to_string(by_result[1]),
            std::to_string(by_result[2]), std::to_string(by_result[3]), percent(passed(), in_use, 1, false)};
  }
};

// Appends the six columns that Tally::cells() fills, so a row is its leading cells followed by
// those.
std::vector<Table::Column> tally_columns(std::vector<Table::Column> leading) {
  for (const char* title : {"in use", "passed", "failed", "rejected", "stopped", "yield"})
    leading.push_back({title, Align::right});
  return leading;
}

std::string none_recorded(const Since& since) {
  return since ? "no operations recorded since " + *since : "no operations recorded";
}

// A CSV field, quoted when it has to be.
std::string csv_field(const std::string& text) {
  // Inside quotes a quote is doubled: a"b,c becomes "a""b,c". Text without a comma, quote or line
  // break stays bare.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// std::to_string widens a byte to int, so 0xFF is written as 255 and not as a character. An
// address of 0 gives "0" and stays distinct from an unknown one.
template <typename T>
std::string number_or_empty(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string();
}

// The cells of a chip that needed more than one pulse, and all of them.
Wide more_than_one(const PulseCounts& p) { return Wide{p.two_to_five} + p.six_to_25 + p.more; }
// more_than_one() already returns the wide type, so this addition is done in 128 bits too.
Wide cells(const PulseCounts& p) { return p.first_try + more_than_one(p); }

}  // namespace

// Twelve fields of the operation, then eleven of the socket. write_csv() writes its values in this
// order without names, so a column added here needs its value at the same place there.
const char* csv_header() {
  return "operation_id,time_utc,operation,source,lot,operator,device,algorithm,mode,zone,file_name,"
         "file_sha256,socket,in_use,result,first_failing_address,expected,actual,share_sha256,"
         "pulses_first_try,pulses_two_to_five,pulses_six_to_25,pulses_more\r\n";
}

// The shortest form of the percentage: 500 gives "5", 250 gives "2.5" and 205 gives "2.05".
std::string percent_text(std::uint32_t hundredths) {
  std::string text = std::to_string(hundredths / 100);
  if (const std::uint32_t rest = hundredths % 100; rest != 0) {
    text += rest < 10 ? ".0" + std::to_string(rest) : "." + std::to_string(rest);
    // 50 was written as ".50" and loses its zero. One removal is enough, as the rest is not 0
    // here.
    if (text.back() == '0') text.pop_back();
  }
  return text;
}

bool write_yield_report(ProductionRecord& record, const Since& since, std::ostream& out, std::string& error) {
  // By day, device and operation, in that order.
  std::map<std::tuple<std::string, std::string, std::string>, Tally> by_day;
  std::array<Tally, 4> by_socket{};
  std::uint64_t operations = 0;
  const bool read = record.each_operation(
      since,
      [&](std::int64_t, const OperationEntry& e) {
        ++operations;
        // The first ten characters of "2026-12-23T22:05:01Z" are the day, and in this form text
        // order is also date order, so the map yields the rows sorted. A key met for the first
        // time starts with a zeroed tally.
        Tally& day = by_day[{e.time_utc.substr(0, 10), e.device, e.operation}];
        ++day.operations;
        for (std::size_t s = 0; s < e.sockets.size(); ++s) {
          // Each socket counts twice, once for its day's group and once for its position over the
          // whole range.
          day.add(e.sockets[s]);
          by_socket[s].add(e.sockets[s]);
        }
      },
      error);
  if (!read) return false;
  if (operations == 0) {
    out << none_recorded(since) << '\n';
    return true;
  }
  out << operations << (operations == 1 ? " operation" : " operations")
      << (since ? " since " + *since : std::string()) << " (days in UTC)\n\n";

  out << "Yield by day, device and operation\n";
  Table days(tally_columns({{"day", Align::left},
                            {"device", Align::left},
                            {"operation", Align::left},
                            {"operations", Align::right}}));
  for (const auto& [key, tally] : by_day) {
    const auto& [day, device, operation] = key;
    std::vector<std::string> row = {shown(day), shown(device), shown(operation),
                                    std::to_string(tally.operations)};
    for (std::string& cell : tally.cells()) row.push_back(std::move(cell));
    days.add(std::move(row));
  }
  days.write(out);

  // A worn socket fails again and again: the lowest yield is marked when
  // the sockets differ.
  out << "\nYield by socket\n";
  // The bounds start at the opposite ends of the scale, so the first socket in use sets both. If
  // no socket was in use they stay crossed, and nothing is marked.
  std::uint64_t lowest = 1000;
  std::uint64_t highest = 0;
  for (const Tally& t : by_socket) {
    // A socket never used has a yield of 0 and would otherwise take the mark.
    if (t.in_use == 0) continue;
    lowest = std::min(lowest, t.yield_per_mille());
    highest = std::max(highest, t.yield_per_mille());
  }
  std::vector<Table::Column> columns = tally_columns({{"socket", Align::left}});
  // An untitled column for the mark. Each row below ends with a cell for it, the total row with an
  // empty one.
  columns.push_back({"", Align::left});
  Table sockets(std::move(columns));
  Tally all;
  for (std::size_t s = 0; s < by_socket.size(); ++s) {
    const Tally& t = by_socket[s];
    std::vector<std::string> row = {std::to_string(s + 1)};
    for (std::string& cell : t.cells()) row.push_back(std::move(cell));
    // Sockets that tie for the lowest yield are all marked. The comparison has the same resolution
    // as the one decimal shown, so sockets with equal printed yields are not told apart.
    row.emplace_back(t.in_use > 0 && lowest < highest && t.yield_per_mille() == lowest ? "<- lowest" : "");
    sockets.add(std::move(row));
    // The total is computed from the summed counts, not as a mean of the four yields, so a socket
    // used more weighs more.
    all.in_use += t.in_use;
    for (std::size_t r = 0; r < all.by_result.size(); ++r) all.by_result[r] += t.by_result[r];
  }
  std::vector<std::string> total = {"all"};
  for (std::string& cell : all.cells()) total.push_back(std::move(cell));
  total.emplace_back();
  sockets.add(std::move(total));
  sockets.write(out);
  return true;
}

std::optional<std::uint64_t> write_csv(ProductionRecord& record, const Since& since, std::ostream& out,
                                       std::string& error) {
  // Written before the read, so a range without operations still gives a table with its header.
  out << csv_header();
  std::uint64_t rows = 0;
  const bool read = record.each_operation(
      since,
      [&](std::int64_t id, const OperationEntry& e) {
        // The fields of the operation are built once and repeated in front of each of its four
        // socket rows.
        std::string operation = std::to_string(id);
        // The text goes out as recorded apart from CSV quoting; an unknown field is empty here,
        // not the "-" of the tables.
        for (const std::string* field :
             {&e.time_utc, &e.operation, &e.source, &e.lot, &e.operator_name, &e.device, &e.algorithm,
              &e.mode, &e.zone, &e.file_name, &e.file_sha256})
          operation += "," + csv_field(*field);
        for (std::size_t s = 0; s < e.sockets.size(); ++s) {
          const SocketEntry& socket = e.sockets[s];
          out << operation << ',' << (s + 1) << ',' << (socket.in_use ? '1' : '0') << ','
              << (socket.in_use ? result_name(socket.result) : "") << ','
              << number_or_empty(socket.first_failing_address) << ',' << number_or_empty(socket.expected)
              << ',' << number_or_empty(socket.actual) << ',' << csv_field(socket.share_sha256);
          if (socket.pulses) {
            out << ',' << socket.pulses->first_try << ',' << socket.pulses->two_to_five << ','
                << socket.pulses->six_to_25 << ',' << socket.pulses->more;
          } else {
            // Four commas make four empty fields, which keeps each row as long as the header.
            out << ",,,,";
          }
          out << "\r\n";
          ++rows;
        }
      },
      error);
  // The rows written so far stay in `out`; the missing count tells the caller that they are not
  // the whole report.
  if (!read) return std::nullopt;
  return rows;
}

bool write_marginal_report(ProductionRecord& record, const Since& since, std::uint32_t hundredths,
                           std::ostream& out, std::string& error) {
  Table chips({{"id", Align::right},
               {"time", Align::left},
               {"operation", Align::left},
               {"device", Align::left},
               {"lot", Align::left},
               {"socket", Align::right},
               {"cells", Align::right},
               {"1 pulse", Align::right},
               {"2-5", Align::right},
               {"6-25", Align::right},
               {">25", Align::right},
               {">1 pulse", Align::right}});
  std::uint64_t operations = 0;
  std::uint64_t found = 0;
  const bool read = record.each_operation(
      since,
      [&](std::int64_t id, const OperationEntry& e) {
        // Counts operations of all kinds, so that an empty range can be told from one without
        // marginal chips.
        ++operations;
        if (e.operation != "program" && e.operation != "auto") return;
        for (std::size_t s = 0; s < e.sockets.size(); ++s) {
          const SocketEntry& socket = e.sockets[s];
          // A failed socket may have pulse counts too, but this list is about chips that passed.
          if (!socket.in_use || socket.result != SocketResult::passed || !socket.pulses) continue;
          // The test is exact integer arithmetic, and a chip right at the limit is left out. With
          // 1000000 cells and 5% (500), 50000 cells give 500000000 on both sides and are skipped,
          // while 50001 are listed. At 100% nothing can be listed.
          const PulseCounts& p = *socket.pulses;
          // more than one pulse / cells > hundredths / 10000
          if (more_than_one(p) * 10000 <= cells(p) * hundredths) continue;  // also a chip of no cells
          ++found;
          // The share is rounded up so that a listed chip never appears to sit at the limit: 50001
          // of 1000000 shows as 5.01%, where rounding down would show 5.00%.
          chips.add({std::to_string(id), shown(e.time_utc), shown(e.operation), shown(e.device), shown(e.lot),
                     std::to_string(s + 1), decimal(cells(p)), std::to_string(p.first_try),
                     std::to_string(p.two_to_five), std::to_string(p.six_to_25), std::to_string(p.more),
                     percent(more_than_one(p), cells(p), 2, true)});
        }
      },
      error);
  if (!read) return false;
  if (operations == 0) {
    out << none_recorded(since) << '\n';
    return true;
  }
  const std::string threshold = percent_text(hundredths) + "%";
  const std::string range = since ? " since " + *since : std::string();
  // Names the limit and the range, so the reader sees that operations were there but no chip
  // exceeded it.
  if (found == 0) {
    out << "no chip that passed Program or Auto" << range << " has more than " << threshold
        << " of its cells needing more than one pulse\n";
    return true;
  }
  out << "Chips that passed Program or Auto" << range << " with more than " << threshold
      << " of their cells needing more than one pulse\n";
  chips.write(out);
  return true;
}

}  // namespace kordex::record
