// kordex record, as the line's engineer uses it: the yield tables of a small
// record worked out by hand, the CSV and its quoting, the marginal chips at
// the edges of the threshold, --since, and one line with status 2 or 3 for
// what it cannot do.
#include "record/record_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/quoted.h"
#include "record/record_parts.h"

namespace kordex::record {
namespace {

using namespace testing;

// Fixture for the record command. A test fills the file at path with append, calls run with the
// words of a command line, then checks the status it returns and the text left in out and err. The
// scratch directory and the record in it belong to one test, so no test sees another's operations.
struct RecordCommand : ::testing::Test {
  // The streams are new in each call, so out and err hold the text of the last run alone. path
  // goes in as the default record: the command reads it unless --record names another, and a test
  // that assigns path moves the default for append and run together.
  int run(const std::vector<std::string>& args) {
    std::ostringstream o;
    std::ostringstream e;
    const int status = run_record_command(args, o, e, path);
    out = o.str();
    err = e.str();
    return status;
  }
  // The record is opened here and released on return, so the command later opens the file by
  // itself. A failed ASSERT leaves just this helper, not the test that called it; the test goes on
  // and its own checks then fail too.
  void append(const std::vector<OperationEntry>& entries) {
    std::string error;
    auto record = ProductionRecord::open(path, error);
    ASSERT_TRUE(record) << error;
    for (const OperationEntry& e : entries) ASSERT_TRUE(record->append(e, error)) << error;
  }

  // Must stay above path, whose initializer reads dir.path: members are initialized in the order
  // they are declared.
  TempDir dir;
  fs::path path = dir.path / "record.sqlite";
  std::string out;
  std::string err;
};

// The two names differ in length, 14 and 12 characters, so the tables show the device column
// padded to the longer one.
constexpr const char* atmel = "ATMEL AT27C256";
constexpr const char* intel = "INTEL 27C040";

// Two days, two devices; socket 3 fails again and again.
std::vector<OperationEntry> two_days() {
  // A one-bit mismatch, 55 expected and 54 read, used for socket 3 in five of the seven
  // operations. In the others that socket is rejected once and passes once, which gives the 5, 1
  // and 1 of the socket table.
  const SocketEntry fail = failed_at(0x10, 0x55, 0x54);
  return {
      operation("2026-12-22T08:00:00Z", "program", atmel, {passed(), passed(), fail, passed()}),
      operation("2026-12-22T08:05:00Z", "verify", atmel, {passed(), passed(), fail, passed()}),
      operation("2026-12-22T23:59:59Z", "program", intel,
                {passed(), passed(), with(SocketResult::rejected), unused()}),
      operation("2026-12-23T00:00:00Z", "program", atmel,
                {passed(), passed(), fail, with(SocketResult::stopped)}),
      operation("2026-12-23T10:30:00Z", "blank", intel, {passed(), passed(), passed(), unused()}),
      operation("2026-12-23T11:00:00Z", "program", intel, {passed(), passed(), fail, passed()}),
      operation("2026-12-23T23:59:59Z", "program", intel, {passed(), passed(), fail, passed()}),
  };
}

// The day table's titles and its rows of each day; --since=2026-12-23 keeps
// those of the 23rd as they are.
const std::string day_titles =
    "day         device          operation  operations  in use  passed  failed  rejected  stopped   yield\n";
// The yield is passed over in use, cut and not rounded to one decimal: the Intel row has 2 of 3,
// 66.66...%, shown as 66.6%. Its fourth socket is unused and so is missing from in use. The
// operation at 23:59:59Z still belongs to this day.
const std::string rows_of_the_22nd =
    "2026-12-22  ATMEL AT27C256  program             1       4       3       1         0        0   75.0%\n"
    "2026-12-22  ATMEL AT27C256  verify              1       4       3       1         0        0   75.0%\n"
    "2026-12-22  INTEL 27C040    program             1       3       2       0         1        0   66.6%\n";
// The two Intel program runs of the day share a row: 4 + 4 sockets in use, 3 + 3 passed, 75.0%. A
// stopped socket counts as in use without having passed, so the Atmel row has 2 of 4, 50.0%.
const std::string rows_of_the_23rd =
    "2026-12-23  ATMEL AT27C256  program             1       4       2       1         0        1   50.0%\n"
    "2026-12-23  INTEL 27C040    blank               1       3       3       0         0        0  100.0%\n"
    "2026-12-23  INTEL 27C040    program             2       8       6       2         0        0   75.0%\n";

// The socket table sums the same seven operations by position. Socket 4 is unused in two of them,
// hence 5 in use, with 4 passed and 1 stopped. Socket 3 passes 1 of 7, 14.28...%, cut to 14.2% and
// marked as the lowest. The last row adds the counts and divides once, 19 of 26, and is not a mean
// of the four yields.
TEST_F(RecordCommand, YieldByDayDeviceAndOperationThenBySocket) {
  append(two_days());
  EXPECT_EQ(run({}), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "7 operations (days in UTC)\n"
            "\n"
            "Yield by day, device and operation\n" +
                day_titles + rows_of_the_22nd + rows_of_the_23rd +
                "\n"
                "Yield by socket\n"
                "socket  in use  passed  failed  rejected  stopped   yield\n"
                "1            7       7       0         0        0  100.0%\n"
                "2            7       7       0         0        0  100.0%\n"
                "3            7       1       5         1        0   14.2%  <- lowest\n"
                "4            5       4       0         0        1   80.0%\n"
                "all         26      19       5         1        1   73.0%\n");
}

// The day given is included from its first second: the operation at 2026-12-23T00:00:00Z is among
// the four counted. The socket table is worked out again from those four, so socket 3 has 1 of 4
// here and not 1 of 7.
TEST_F(RecordCommand, SinceLimitsEveryReportToTheDaysFromIt) {
  append(two_days());
  EXPECT_EQ(run({"--since=2026-12-23"}), 0) << err;
  EXPECT_EQ(out,
            "4 operations since 2026-12-23 (days in UTC)\n"
            "\n"
            "Yield by day, device and operation\n" +
                day_titles + rows_of_the_23rd +
                "\n"
                "Yield by socket\n"
                "socket  in use  passed  failed  rejected  stopped   yield\n"
                "1            4       4       0         0        0  100.0%\n"
                "2            4       4       0         0        0  100.0%\n"
                "3            4       1       3         0        0   25.0%  <- lowest\n"
                "4            3       2       0         0        1   66.6%\n"
                "all         15      11       3         0        1   73.3%\n");
  // The CSV and the marginal chips too; a day after the last one: nothing.
  EXPECT_EQ(run({"--csv", "--since=2026-12-23"}), 0) << err;
  // One header line and four socket rows for each of the four operations, 17 in all. Counting line
  // feeds counts rows here because no field of these entries holds a line break.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 4 * 4);
  EXPECT_EQ(out.find("2026-12-22"), std::string::npos);
  // The record does hold operations, but none from this day on. That is status 0 with one line
  // naming the day, and the marginal report gives the same line in place of its own.
  EXPECT_EQ(run({"--since=2026-12-24"}), 0) << err;
  EXPECT_EQ(out, "no operations recorded since 2026-12-24\n");
  EXPECT_EQ(run({"--marginal=5", "--since=2026-12-24"}), 0) << err;
  EXPECT_EQ(out, "no operations recorded since 2026-12-24\n");
}

// The lowest mark needs a difference: sockets 1 and 2 are both at 100.0%, so neither gets it. With
// nothing in use there is no division to make, and the yield is a dash that takes no part in the
// comparison.
TEST_F(RecordCommand, EqualSocketsMarkNoneAndUnusedOnesHaveNoYield) {
  append({operation("2026-12-22T08:00:00Z", "read", intel, {passed(), passed(), unused(), unused()})});
  EXPECT_EQ(run({}), 0) << err;
  EXPECT_NE(out.find("socket  in use  passed  failed  rejected  stopped   yield\n"
                     "1            1       1       0         0        0  100.0%\n"
                     "2            1       1       0         0        0  100.0%\n"
                     "3            0       0       0         0        0       -\n"
                     "4            0       0       0         0        0       -\n"
                     "all          2       2       0         0        0  100.0%\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("lowest"), std::string::npos);
  // A position of 0 means the text starts there, so this checks the singular noun and that nothing
  // is printed before it.
  EXPECT_EQ(out.find("1 operation (days"), 0U) << out;
}

// A socket that never passes has the yield of one never used: only the one
// in use is marked.
TEST_F(RecordCommand, ASocketThatNeverPassesIsMarkedAndAnUnusedOneIsNot) {
  // Socket 3 is in use and passes 0 of 1, a real yield of 0.0%. Socket 4 has 0 in use and gets the
  // dash, so a zero count of passes alone does not decide the mark.
  append({operation("2026-12-22T08:00:00Z", "program", intel,
                    {passed(), passed(), failed_at(0, 1, 0), unused()})});
  EXPECT_EQ(run({}), 0) << err;
  EXPECT_NE(out.find("socket  in use  passed  failed  rejected  stopped   yield\n"
                     "1            1       1       0         0        0  100.0%\n"
                     "2            1       1       0         0        0  100.0%\n"
                     "3            1       0       1         0        0    0.0%  <- lowest\n"
                     "4            0       0       0         0        0       -\n"),
            std::string::npos)
      << out;
}

// Any program can write the file: what the tables show of it cannot drive
// the terminal.
TEST_F(RecordCommand, TheTablesShowNoControlByteOfTheFile) {
  // The device name carries an escape byte, and the lot below a bell. The pulse counts {1, 1, 0,
  // 0} make half of the cells need more than one pulse, so the chip is also listed by --marginal=0
  // and its fields get printed there.
  OperationEntry e = operation("2026-12-22T08:00:00Z", "program", "AT\x1b[2J", {passed({{1, 1, 0, 0}})});
  e.lot = "L\a1";
  append({e});
  // The time is overwritten in the table itself, past append, with an escape and a bell in the
  // part where the date belongs. The connection is a temporary and closes at the end of this
  // statement, before the command opens the file.
  RawDatabase(path).execute(
      "UPDATE operations SET time_utc = '20' || char(27) || ']0;x' || char(7) || 'T00:00:00Z'");
  // The empty argument list asks for the yield tables. Both reports must escape, as each prints
  // the time and the device through its own columns.
  const std::vector<std::vector<std::string>> reports = {{}, {"--marginal=0"}};
  for (const auto& args : reports) {
    const std::string report = args.empty() ? "yield" : args[0];
    EXPECT_EQ(run(args), 0) << err;
    // The line feed is the one control byte let through. Where char is signed, bytes from 0x80 up
    // are negative and so also count as below 0x20, which makes the check refuse them too.
    EXPECT_TRUE(
        std::none_of(out.begin(), out.end(), [](char c) { return c != '\n' && (c < 0x20 || c == 0x7F); }))
        << report << ": " << host::printable(out);
    // The doubled backslashes stand for one in the output: the escape byte has become the four
    // visible characters \x1B, and the harmless text around it is kept.
    EXPECT_NE(out.find("20\\x1B]0;x\\x07"), std::string::npos) << report << ": " << out;
    EXPECT_NE(out.find("AT\\x1B[2J"), std::string::npos) << report << ": " << out;
  }
}

TEST_F(RecordCommand, CsvHasEverySocketRowQuotedWhereItMustBe) {
  // The fields of this entry take the quoting cases one by one: a comma in the lot, quotes in the
  // operator, a carriage return in the algorithm and a line feed in the file name. The zone has
  // none of these and stays bare.
  OperationEntry first = operation(
      "2026-12-22T08:00:00Z", "program", "AMD AM27C010",
      {passed({{1000, 20, 3, 1}}), failed_at(0x1FF, 0xA5, 0x25), unused(), with(SocketResult::stopped)});
  first.source = "run";
  first.lot = "L7, night shift";
  first.operator_name = "Dana \"DJ\" Kerr";
  first.algorithm = "QUICK\r";  // as a line of a CR LF file would leave it
  first.file_name = "two\nlines.bin";
  first.zone = "0-1FFFF@0";
  first.sockets[0].share_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  // The second entry lists one socket. The other three of its array are value-initialized, the
  // same as unused(), and still get a row each, with in_use 0 and the fields after it empty.
  append({first, operation("2026-12-22T09:00:00Z", "blank", "", {passed()})});
  EXPECT_EQ(run({"--csv"}), 0) << err;
  EXPECT_EQ(err, "");
  // The operation's fields come again on each of its four rows, so they are written once and the
  // socket's part is appended. Quotes inside a field are doubled, and the mode, which is not set,
  // is an empty field between algorithm and zone. The final comma is the one before the socket
  // number.
  const std::string op1 =
      "1,2026-12-22T08:00:00Z,program,run,\"L7, night shift\",\"Dana \"\"DJ\"\" Kerr\",AMD "
      "AM27C010,\"QUICK\r\",,0-1FFFF@0,"
      "\"two\nlines.bin\",,";
  const std::string op2 = "2,2026-12-22T09:00:00Z,blank,screen,,,,,,,,,";
  // Rows end in CR LF, while the line feed inside the file name stays as it was. Numbers are
  // decimal: the failure at 0x1FF with 0xA5 expected and 0x25 read becomes 511,165,37. A value
  // that is absent leaves an empty field, not a zero.
  EXPECT_EQ(
      out,
      "operation_id,time_utc,operation,source,lot,operator,device,algorithm,mode,zone,file_name,"
      "file_sha256,socket,in_use,result,first_failing_address,expected,actual,share_sha256,"
      "pulses_first_try,pulses_two_to_five,pulses_six_to_25,pulses_more\r\n" +
          op1 +
          "1,1,passed,,,,e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855,1000,20,3,1\r\n" +
          op1 + "2,1,failed,511,165,37,,,,,\r\n" +  //
          op1 + "3,0,,,,,,,,,\r\n" +                //
          op1 + "4,1,stopped,,,,,,,,\r\n" +         //
          op2 + "1,1,passed,,,,,,,,\r\n" +          //
          op2 + "2,0,,,,,,,,,\r\n" + op2 + "3,0,,,,,,,,,\r\n" + op2 + "4,0,,,,,,,,,\r\n");
}

// A small record for the marginal chips: the share of cells needing more
// than one pulse is 25% (1,1), 33.33...% (1,4) and 0.01% (2,1) for passed
// chips of Program and Auto; the others do not count.
std::vector<OperationEntry> pulses() {
  // What is left out has different reasons: a chip with no cells counted has no share at all,
  // {1000, 0, 0, 0} has a share of 0%, one passed socket has no counts, and the rest have the
  // wrong result or operation.
  return {
      operation("2026-12-22T08:00:00Z", "program", "AT27C256",
                {passed({{3, 1, 0, 0}}), passed({{0, 0, 0, 0}}), with(SocketResult::failed, {{0, 4, 0, 0}}),
                 passed({{2, 0, 1, 0}})}),
      operation("2026-12-22T09:00:00Z", "auto", "AT27C256",
                {passed({{9999, 0, 0, 1}}), passed({{1000, 0, 0, 0}}), passed(), unused()}),
      operation("2026-12-22T10:00:00Z", "verify", "AT27C256", {passed({{0, 1, 0, 0}})}),
      operation("2026-12-22T11:00:00Z", "program", "AT27C256",
                {with(SocketResult::rejected, {{0, 0, 0, 5}}), with(SocketResult::stopped, {{1, 1, 0, 0}})}),
  };
}

// The cells are the sum of the four counts, 2 + 0 + 1 + 0 = 3 for socket 4. Its share of 33.33...%
// is shown as 33.34%, rounded up, so a chip listed as above 33.33 does not show 33.33 itself. The
// yield tables cut instead.
TEST_F(RecordCommand, MarginalListsThePassedChipsAboveTheThreshold) {
  std::vector<OperationEntry> entries = pulses();
  for (OperationEntry& e : entries) e.lot = "L1";
  append(entries);
  EXPECT_EQ(run({"--marginal=0"}), 0) << err;
  EXPECT_EQ(
      out,
      "Chips that passed Program or Auto with more than 0% of their cells needing more than one pulse\n"
      "id  time                  operation  device    lot  socket  cells  1 pulse  2-5  6-25  >25  >1 pulse\n"
      " 1  2026-12-22T08:00:00Z  program    AT27C256  L1        1      4        3    1     0    0    25.00%\n"
      " 1  2026-12-22T08:00:00Z  program    AT27C256  L1        4      3        2    0     1    0    33.34%\n"
      " 2  2026-12-22T09:00:00Z  auto       AT27C256  L1        1  10000     9999    0     0    1     "
      "0.01%\n");
}

TEST_F(RecordCommand, MarginalThresholdEdges) {
  append(pulses());
  // The (operation, socket) of each chip listed.
  auto listed = [this] {
    // A set makes the comparison free of the order of the rows, which the test before this one
    // checks.
    std::set<std::pair<int, int>> chips;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // the titles
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      int id = 0;
      int socket = 0;
      std::string skip;
      // Skips time, operation, device and lot to reach the socket. This holds while the device has
      // no space in its name and an empty lot is printed as a dash; a name of two words would
      // shift the columns.
      words >> id >> skip >> skip >> skip >> skip >> socket;
      chips.emplace(id, socket);
    }
    return chips;
  };
  struct Case {
    const char* percent;
    const char* shown;  // as the report's first line gives it
    std::set<std::pair<int, int>> chips;
  };
  // The comparison is strict: at 25 the chip with exactly 1 of 4 drops out, while at 33.33 the
  // chip with 1 of 3 stays, as its exact share and not a rounded one is compared. The threshold is
  // printed without trailing zeros, 0.10 as 0.1.
  const std::vector<Case> cases = {
      {"0", "0", {{1, 1}, {1, 4}, {2, 1}}},
      {"0.01", "0.01", {{1, 1}, {1, 4}}},  // exactly 0.01%: not more
      {"0.00", "0", {{1, 1}, {1, 4}, {2, 1}}},
      {"0.10", "0.1", {{1, 1}, {1, 4}}},
      {"24.99", "24.99", {{1, 1}, {1, 4}}},
      {"25", "25", {{1, 4}}},
      {"25.0", "25", {{1, 4}}},
      {"33.33", "33.33", {{1, 4}}},
      {"33.34", "33.34", {}},
      {"100", "100", {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run({std::string("--marginal=") + c.percent}), 0) << err;
    // With no chip to list the report is a single sentence without titles, so there are no rows to
    // parse, and the status is still 0.
    if (c.chips.empty()) {
      EXPECT_EQ(out, std::string("no chip that passed Program or Auto has more than ") + c.shown +
                         "% of its cells needing more than one pulse\n");
    } else {
      EXPECT_EQ(
          out.rfind(std::string("Chips that passed Program or Auto with more than ") + c.shown + "% ", 0), 0U)
          << out;
      EXPECT_EQ(listed(), c.chips) << c.percent << "\n" << out;
    }
  }
}

// The record takes each count up to 2^63 - 1: their sums and shares stay
// exact past 64 bits.
TEST_F(RecordCommand, MarginalStaysExactAtTheLargestCounts) {
  // The largest signed 64-bit value. Two of them add up to 18446744073709551614, which still fits
  // in 64 unsigned bits; the three of the second chip do not and would wrap to
  // 9223372036854775805. Its share is 2 of 3, shown rounded up as 66.67%.
  constexpr std::uint64_t largest = (std::uint64_t{1} << 63) - 1;
  append({operation("2026-12-22T08:00:00Z", "program", "AT27C256",
                    {passed({{largest, 0, 0, largest}}), passed({{largest, largest, largest, 0}})})});
  EXPECT_EQ(run({"--marginal=49.99"}), 0) << err;
  EXPECT_EQ(
      out,
      "Chips that passed Program or Auto with more than 49.99% of their cells needing more than one pulse\n"
      "id  time                  operation  device    lot  socket                 cells              1 pulse"
      "                  2-5                 6-25                  >25  >1 pulse\n"
      " 1  2026-12-22T08:00:00Z  program    AT27C256  -         1  18446744073709551614  9223372036854775807"
      "                    0                    0  9223372036854775807    50.00%\n"
      " 1  2026-12-22T08:00:00Z  program    AT27C256  -         2  27670116110564327421  9223372036854775807"
      "  9223372036854775807  9223372036854775807                    0    66.67%\n");
  EXPECT_EQ(run({"--marginal=50"}), 0) << err;  // exactly half: not more
  EXPECT_EQ(out.find("50.00%"), std::string::npos) << out;
  EXPECT_NE(out.find("66.67%"), std::string::npos) << out;
}

TEST_F(RecordCommand, BadArgumentsGetOneLineAndStatus2) {
  // The dates are one with no such month, two with no such day, one without its zeros, an empty
  // one, a missing one and one with a time. A percentage has at most two decimals, digits on both
  // sides of the point and a value from 0 to 100. --csv and --marginal exclude each other, and a
  // bare word is no option.
  const std::vector<std::vector<std::string>> cases = {
      {"--since=2026-13-01"},
      {"--since=2026-02-29"},
      {"--since=2026-04-31"},
      {"--since=2026-1-1"},
      {"--since="},
      {"--since"},
      {"--since=2026-12-01T00:00:00Z"},
      {"--marginal=abc"},
      {"--marginal=100.01"},
      {"--marginal=1.234"},
      {"--marginal=-1"},
      {"--marginal=.5"},
      {"--marginal=5."},
      {"--marginal=5%"},
      {"--marginal"},
      {"--csv", "--marginal=5"},
      {"--record="},
      {"--frobnicate"},
      {"yield"},
      {"--csv=yes"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), 2) << args[0];
    // Standard output stays empty on a refusal, so whatever reads the report gets no half of one;
    // the reason goes to standard error alone.
    EXPECT_EQ(out, "") << args[0];
    EXPECT_EQ(err.rfind("kordex record: ", 0), 0U) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // What is in range is taken, before anything is read.
  for (const char* good : {"--since=2028-02-29", "--marginal=100", "--marginal=0.5", "--marginal=99.99"}) {
    // 2028 is a leap year, so its 29 February is a date. No record was made in this test, which is
    // why a value that is taken ends in this line and status 0.
    EXPECT_EQ(run({good}), 0) << good << ": " << err;
    EXPECT_EQ(out, "no operations recorded\n");
  }
}

TEST_F(RecordCommand, ARecordThatCannotBeOpenedGetsOneLineAndStatus3) {
  const fs::path text_file = dir.path / "notes.txt";
  // The stream is a temporary, closed at the end of the statement, so the whole text is on disk
  // before the command opens it. It is not a SQLite database.
  std::ofstream(text_file) << std::string(2048, 'n');
  for (const fs::path& bad : {dir.path, text_file}) {
    for (const char* report : {"--csv", "--marginal=1", "--since=2026-01-01"}) {
      EXPECT_EQ(run({"--record=" + bad.string(), report}), 3) << bad;
      EXPECT_EQ(out, "") << report;
      EXPECT_EQ(err.rfind("kordex record: production record " + bad.string() + ": ", 0), 0U) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
  // No default place: neither XDG_STATE_HOME nor HOME.
  std::ostringstream o;
  std::ostringstream e;
  // Called directly, since the fixture's run would hand over its own path. An empty default path
  // with no --record leaves nothing to open: status 3 and not the 0 of a record that does not
  // exist yet.
  EXPECT_EQ(run_record_command({}, o, e, {}), 3);
  EXPECT_EQ(e.str(),
            "kordex record: no record: neither XDG_STATE_HOME nor HOME is set (give --record=PATH)\n");
}

TEST_F(RecordCommand, NothingRecordedYetIsNoErrorAndMakesNothing) {
  // Neither of the two directories above the file exists yet, so a report that created anything on
  // its way would show in the check below.
  path = dir.path / "state" / "kordex" / "record.sqlite";
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(out, "no operations recorded\n");
  EXPECT_EQ(run({"--marginal=5"}), 0);
  EXPECT_EQ(out, "no operations recorded\n");
  // The CSV stays CSV: its header alone, the word on standard error.
  EXPECT_EQ(run({"--csv"}), 0);
  EXPECT_EQ(out.find("operation_id,time_utc,"), 0U);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(err, "kordex record: no operations recorded\n");
  // Checked after all three reports and before append, which does create the directories and the
  // file.
  EXPECT_FALSE(fs::exists(dir.path / "state"));
  // --record names another one.
  append({operation("2026-12-22T08:00:00Z", "erase", intel, {passed()})});
  // The default record holds one operation by now, so an empty answer shows that --record takes
  // its place and is not read in addition to it.
  EXPECT_EQ(run({"--record=" + (dir.path / "elsewhere.sqlite").string()}), 0);
  EXPECT_EQ(out, "no operations recorded\n");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(out.find("1 operation (days in UTC)\n"), 0U);
}

TEST_F(RecordCommand, HelpAndUnwritableOutput) {
  // --help wins over the other options: the usage text is all that is printed, and the status is
  // 0.
  EXPECT_EQ(run({"--csv", "--help"}), 0);
  EXPECT_EQ(out, record_usage_text());
  append({operation("2026-12-22T08:00:00Z", "erase", intel, {passed()})});
  // A stream without a buffer has its bad bit set from the start, so whatever is written to it
  // fails. The command must notice this and return 1, not report success for a table nobody
  // received.
  std::ostream closed(nullptr);
  std::ostringstream e;
  EXPECT_EQ(run_record_command({}, closed, e, path), 1);
  EXPECT_EQ(e.str(), "kordex record: cannot write standard output\n");
}

}  // namespace
}  // namespace kordex::record
