// The editor's command line: argument splitting, every command's checks and
// messages, the move through a small temporary block, the searches, the
// printout and the "." line, read back from the screen and the buffer.
#include "editor/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "editor/editor_rig.h"

namespace kordex::editor {
namespace {

// Runs the command line over the lines given, then Q; every key arrives as
// the operator types it, while the command line waits.
struct CommandRig : test::EditorRig {
  void run(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      rig.keyboard.arrive(line);
      rig.keyboard.arrive("\r");
    }
    rig.keyboard.arrive("Q\r");
    editor_command_line(editor);
  }
  [[nodiscard]] std::vector<std::string> rows() const {
    std::vector<std::string> r;
    for (int row = 0; row < 25; ++row) r.push_back(rig.row_text(row));
    return r;
  }
  // What the screen shows between the prompt row of `line` (its last
  // occurrence) and the next prompt.
  [[nodiscard]] std::vector<std::string> reply(const std::string& line) const {
    const std::vector<std::string> r = rows();
    std::string shown = "==" + line;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    const auto prompt = std::find(r.rbegin(), r.rend(), shown);
    if (prompt == r.rend()) return {"(no prompt row ==" + line + ")"};
    std::vector<std::string> out;
    for (auto it = prompt.base(); it != r.end() && it->rfind("==", 0) != 0; ++it) out.push_back(*it);
    return out;
  }
  void use_buffer_of(std::uint32_t bytes) { parts.buffer.set_buffer_end(bytes - 1); }
};

using Rows = std::vector<std::string>;

TEST(EditorArguments, SeparatorsAndBlanksSplitTheWayTheOperatorTypesThem) {
  struct Case {
    const char* text;
    const char* first;
    const char* second;
    const char* third;
  };
  const Case cases[] = {
      {"100,1FF", "100", "1FF", ""},
      {"100.1FF", "100", "1FF", ""},
      {"100 1FF", "100", "1FF", ""},
      {" \t 100,  \t1FF,80,99", "100", "1FF", "80"},  // blanks after a separator; a fourth ignored
      {"100 ,1FF", "100", "", "1FF"},                 // a second separator straight after the first
      {"1\t2,3", "1\t2", "3", ""},                    // a tab inside a run belongs to it
      {"0,FF,A.B", "0", "FF", "A"},
      {"    ", "", "", ""},
      {"", "", "", ""},
      {"100,", "100", "", ""},
  };
  for (const Case& c : cases) {
    const EditorArguments a = split_editor_arguments(c.text);
    EXPECT_EQ(a.first, c.first) << '"' << c.text << '"';
    EXPECT_EQ(a.second, c.second) << '"' << c.text << '"';
    EXPECT_EQ(a.third, c.third) << '"' << c.text << '"';
  }
}

TEST(EditorArguments, ShellWordsAndHexPairs) {
  EXPECT_EQ(split_shell_words("  prog a,,b\t c  "), (std::vector<std::string>{"prog", "a", "b", "c"}));
  EXPECT_TRUE(split_shell_words(" ,\t ").empty());
  std::string many;
  for (int i = 0; i < 20; ++i) many += "w" + std::to_string(i) + " ";
  const std::vector<std::string> words = split_shell_words(many);
  ASSERT_EQ(words.size(), 15U);
  EXPECT_EQ(words.back(), "w14");

  EXPECT_EQ(hex_pairs_to_bytes("0D0Aff", 3), (std::vector<std::uint8_t>{0x0D, 0x0A, 0xFF}));
  // A non-digit second character leaves the first digit's value; a
  // non-digit first character reads 0.
  EXPECT_EQ(hex_pairs_to_bytes("AGG1", 2), (std::vector<std::uint8_t>{0x0A, 0x00}));
}

TEST(CommandLine, HelpOnEntryThenTheBufferPlaceAndSize) {
  CommandRig r;
  r.use_buffer_of(64 * 1024);
  r.rig.keyboard.arrive("Q\r");
  editor_command_line(r.editor);
  const Rows rows = r.rows();
  // Entry leaves row 0 empty ("\n" first); the summary follows.
  const Rows expected = {
      "",
      "            EDITING COMMAND SUMMARY",
      "==============================================",
      "D [start],[end]         <RETURN> : DUMP",
      "E start                 <RETURN> : EDIT",
      "M start,end,destination <RETURN> : MOVE BLOCK",
      "F start,end,data        <RETURN> : FILL BLOCK",
      "P start,end             <RETURN> : PRINT BLOCK",
      "C start,end             <RETURN> : CHECK SUM",
      "S start,end,ASCII data  <RETURN> : ASCII  SEARCH MAX. 15 characters",
      "B start,end,BINARY data <RETURN> : BINARY SEARCH MAX.  7 BYTEs",
      ". filename [argu1] [argu2]...<RETURN> : SHELL",
      "?                       <RETURN> : HELP",
      "Q                       <RETURN> : QUIT",
      "==============================================",
      "* The information listed below is for reference only :",
  };
  EXPECT_EQ(Rows(rows.begin(), rows.begin() + 16), expected);
  EXPECT_TRUE(std::regex_match(
      rows[16], std::regex("  The absolute start address of BUFFER : [0-9A-F]{4}:[0-9A-F]{4}")))
      << rows[16];
  EXPECT_EQ(rows[17], "  The Buffer size : 64K BYTES");
  EXPECT_EQ(rows[18], "");
  EXPECT_EQ(rows[19], "");
  EXPECT_EQ(rows[20], "==Q Wait...");
  EXPECT_EQ(r.rig.attr(24, 0), 0x3F);
  EXPECT_EQ(r.rig.attr(24, 79), 0x3F);
}

TEST(CommandLine, EachMessageIsExactlyWhatTheCommandIsOwed) {
  struct Case {
    const char* line;
    Rows reply;
  };
  const Case cases[] = {
      {"F    ", {"Syntax error.", ""}},
      {"F 0,F", {"Syntax error.", ""}},
      {"M 0,FF", {"Syntax error.", ""}},
      {"S 0,FF", {"Syntax error.", ""}},
      {"B 0,FF,ABC", {"Syntax error.", ""}},
      {"B 0,FF,0102030405060708", {"Syntax error.", ""}},  // eight bytes
      {"S 0,FF,ABCDEFGHIJKLMNOP", {"Syntax error.", ""}},  // sixteen characters
      {"M 10,5,20", {"Syntax error.", ""}},                // end below start
      {"D 10000", {"Over range !"}},
      {"D 0,10000", {"Over range !"}},
      {"E 10000", {"Over range !"}},
      {"C 0,10000", {"Over range !"}},
      {"P 10000", {"Over range !"}},
      {"F 0,10000,1", {"Over range !"}},
      {"S 10000,0,A", {"Over range !"}},
      {"B 0,10000,41", {"Over range !"}},
      {"M 0,FF,10000", {"Over range !"}},
      {"M 0,FF,FF01", {"Over range !"}},     // ends one byte past the buffer
      {"M 0,1,FFFFFFFF", {"Over range !"}},  // would wrap onto address 0
      {".", {"Unknown command", ""}},
      {". , ,", {"Unknown command", ""}},
      {"X 1,2", {"Unknown command.", ""}},
      {"Z", {"Unknown command.", ""}},
  };
  for (const Case& c : cases) {
    CommandRig r;
    r.use_buffer_of(64 * 1024);
    r.put(0, "\x01\x02");
    r.run({c.line});
    EXPECT_EQ(r.reply(c.line), c.reply) << c.line;
    EXPECT_EQ(r.at(0), 1) << c.line;
    EXPECT_EQ(r.at(0xFFFF), 0) << c.line;
    EXPECT_TRUE(r.rig.processes.runs.empty()) << c.line;
  }
}

TEST(CommandLine, EmptyLinesAndEscOnlyPromptAgain) {
  CommandRig r;
  r.rig.keyboard.arrive("\r");
  r.rig.keyboard.arrive("D 5\x1b");  // Esc drops what was typed
  r.run({"C 0,0"});
  const Rows rows = r.rows();
  const auto c = std::find(rows.begin(), rows.end(), "==C 0,0");
  ASSERT_NE(c, rows.end());
  EXPECT_EQ(*(c - 1), "==D 5");
  EXPECT_EQ(*(c - 2), "==");
}

TEST(CommandLine, DumpsContinueWhereTheLastEnded) {
  CommandRig r;
  r.put(0x100, "AB");
  r.run({"d", "D"});
  // The second D: 000080 to 0000FF, eight lines.
  const Rows second = r.reply("D");
  ASSERT_EQ(second.size(), 11U);
  EXPECT_EQ(second[0], "Press <ESC> to terminate display");
  EXPECT_EQ(second[2].substr(0, 8), "000080  ");
  EXPECT_EQ(second[9].substr(0, 8), "0000F0  ");

  CommandRig s;
  s.put(0x180, "A");
  s.run({"D 100", "D"});
  const Rows after = s.reply("D");
  ASSERT_EQ(after.size(), 11U);
  EXPECT_EQ(after[2], "000180  41 00 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 A...............");
  EXPECT_EQ(after[9].substr(0, 6), "0001F0");
}

TEST(CommandLine, DumpRangesInWholeLines) {
  struct Case {
    const char* line;
    std::vector<const char*> addresses;
  };
  const Case cases[] = {
      {"D 5,5", {"000000"}},
      {"D 10,2F", {"000010", "000020"}},
      {"D 100.12F", {"000100", "000110", "000120"}},
      {"D 100 12F", {"000100", "000110", "000120"}},
      // 1 to 80h: the line of 80h too.
      {"D 1G0", {"000000", "000010", "000020", "000030", "000040", "000050", "000060", "000070", "000080"}},
      {"D 2F,21", {"000020"}},  // an end at most 15 below the first line: one line
      {"D 40,2F", {}},          // further below: none
  };
  for (const Case& c : cases) {
    CommandRig r;
    r.put(5, "A");
    r.run({c.line});
    const Rows reply = r.reply(c.line);
    ASSERT_GE(reply.size(), 3U) << c.line;
    std::vector<std::string> shown;
    for (std::size_t i = 2; i + 1 < reply.size(); ++i) shown.push_back(reply[i].substr(0, 6));
    EXPECT_EQ(shown, std::vector<std::string>(c.addresses.begin(), c.addresses.end())) << c.line;
  }
}

TEST(CommandLine, FillCheckSumAndReversedRanges) {
  CommandRig r;
  r.use_buffer_of(64 * 1024);
  r.put(0, "\x01\x02\x03\xFF");
  r.run({"C 0,3", "F 10,1F,1FF", "C 10,1F", "F 100,2FF,FF", "C 100,2FF", "F 40,30,77", "C 3,0"});
  EXPECT_EQ(r.reply("C 0,3"), Rows{"0105"});
  EXPECT_EQ(r.reply("C 10,1F"), Rows{"0FF0"});    // the low 8 bits of 1FF, 16 times
  EXPECT_EQ(r.reply("C 100,2FF"), Rows{"FE00"});  // 1FE00: the low four digits
  EXPECT_EQ(r.reply("C 3,0"), Rows{"0000"});
  EXPECT_EQ(r.at(0xF), 0);
  EXPECT_EQ(r.at(0x10), 0xFF);
  EXPECT_EQ(r.at(0x1F), 0xFF);
  EXPECT_EQ(r.at(0x20), 0);
  EXPECT_EQ(r.at(0x30), 0);  // F with its end below its start fills nothing
  EXPECT_EQ(r.at(0x40), 0);
  EXPECT_EQ(r.parts.setup.buffer_modified, 1);
}

TEST(CommandLine, SearchesPrintEveryMatchAndOverlappingOnes) {
  CommandRig r;
  r.use_buffer_of(64 * 1024);
  r.put(0x10, "\r\n\r\nxA\r\nAAA");
  r.put(0xFFFE, "AA");
  r.run({"B 0,FF,0D0A", "S 0,FF,A.B", "S 0,FF,AA", "S 0,FF,Q", "S FFFE,FFFF,AA", "B FFFF,FFFF,4100"});
  EXPECT_EQ(r.reply("B 0,FF,0D0A"), (Rows{"000010", "000012", "000016"}));
  EXPECT_EQ(r.reply("S 0,FF,A.B"), (Rows{"000015", "000018", "000019", "00001A"}));
  EXPECT_EQ(r.reply("S 0,FF,AA"), (Rows{"000018", "000019"}));
  EXPECT_EQ(r.reply("S 0,FF,Q"), Rows{});
  // A pattern may reach past the end and past the buffer, which reads 00 there.
  EXPECT_EQ(r.reply("S FFFE,FFFF,AA"), Rows{"00FFFE"});
  EXPECT_EQ(r.reply("B FFFF,FFFF,4100"), Rows{"00FFFF"});
}

// The source block as it stood, and where it must land.
std::vector<std::uint8_t> pattern_bytes(std::uint32_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + 1);
  return bytes;
}

TEST(CommandLine, MovesAreExactCopiesInBothDirectionsWhateverTheTemporaryBlock) {
  struct Case {
    const char* line;
    std::uint32_t start, end, destination;
    std::optional<std::uint32_t> block_cap;  // bytes the temporary block may have
  };
  const Case cases[] = {
      {"M 0,FF,80", 0, 0xFF, 0x80, std::nullopt},  {"M 80,17F,0", 0x80, 0x17F, 0, std::nullopt},
      {"M 100,1FF,137", 0x100, 0x1FF, 0x137, 64},   // up, overlapping, in chunks of 64 and a rest
      {"M 100,1FF,C9", 0x100, 0x1FF, 0xC9, 64},     // down, overlapping
      {"M 100,2FE,101", 0x100, 0x2FE, 0x101, 100},  // up by one: 511 bytes, chunks of 64 and a rest of 63
      {"M 101,2FF,100", 0x101, 0x2FF, 0x100, 100},  // down by one
      {"M 0,3FF,8000", 0, 0x3FF, 0x8000, 0},        // no block at all: byte by byte
  };
  for (const Case& c : cases) {
    CommandRig r;
    r.use_buffer_of(64 * 1024);
    const std::vector<std::uint8_t> before = [&] {
      std::vector<std::uint8_t> all = pattern_bytes(0x10000);
      for (std::uint32_t a = 0; a < all.size(); ++a) r.parts.buffer.write_buffer_byte(a, all[a]);
      return all;
    }();
    r.rig.host.memory_cap_bytes = c.block_cap;
    r.run({c.line});
    EXPECT_EQ(r.reply(c.line), Rows{"Waiting ..."}) << c.line;
    std::vector<std::uint8_t> expected = before;
    std::copy(before.begin() + c.start, before.begin() + c.end + 1, expected.begin() + c.destination);
    std::uint32_t wrong = 0;
    for (std::uint32_t a = 0; a < expected.size(); ++a) wrong += r.at(a) != expected[a] ? 1 : 0;
    EXPECT_EQ(wrong, 0U) << c.line;
  }
}

TEST(CommandLine, EditOpensTheFullScreenEditorAndThePromptReturns) {
  struct Case {
    const char* line;
    std::uint32_t edited;
  };
  for (const Case& c : {Case{"E", 0}, Case{"e 1234", 0x1230}}) {
    CommandRig r;
    r.put(c.edited, "\xFF");
    r.rig.keyboard.arrive(c.line);
    r.rig.keyboard.arrive("\r7\x1b");
    r.run({"C 0,0"});
    EXPECT_EQ(r.at(c.edited), 0x7F) << c.line;
    EXPECT_EQ(r.reply("C 0,0"), Rows{c.edited == 0 ? "007F" : "0000"}) << c.line;
  }
}

TEST(CommandLine, ShellLineStartsTheProgramByItsLiteralName) {
  CommandRig r;
  r.run({".tool  a,b ,c"});
  ASSERT_EQ(r.rig.processes.runs.size(), 1U);
  const host::ChildProgram& child = r.rig.processes.runs[0];
  EXPECT_EQ(child.argv, (std::vector<std::string>{(r.rig.dir() / "tool").string(), "a", "b", "c"}));
  EXPECT_FALSE(child.search_path);
  EXPECT_EQ(child.directory, r.rig.dir());
  EXPECT_EQ(r.reply(".tool  a,b ,c"), Rows{""});

  CommandRig missing;
  missing.rig.processes.result = {host::ChildStart::not_found, -1};
  missing.run({". nothing"});
  EXPECT_EQ(missing.reply(". nothing"), (Rows{"", "File not found or Argument error", ""}));
}

TEST(CommandLine, PrintGoesToTheFirstReadyPrinterAndAddsUp) {
  CommandRig r;
  r.rig.printers.ready = {false, true, true};
  r.put(0, "AB");
  r.run({"P 0,1F", "P 0,0"});
  EXPECT_EQ(r.reply("P 0,1F"), (Rows{"Press <ESC> to terminate printing", ""}));
  const std::string line0 = "000000  41 42 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 AB..............";
  const std::string line1 = "000010  00 00 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 ................";
  const std::string br = "\r\n\r";
  EXPECT_EQ(r.rig.printers.printed[1], br + line0 + br + line1 + br + br + line0 + br);
  EXPECT_EQ(r.rig.printers.opens, (std::array<int, 3>{0, 2, 0}));
  EXPECT_EQ(r.rig.printers.closes, (std::array<int, 3>{0, 2, 0}));
  EXPECT_EQ(r.rig.beeps(), 0);

  CommandRig none;
  none.rig.printers.ready = {false, false, false};
  none.run({"P 0,FF"});
  EXPECT_EQ(none.reply("P 0,FF"), (Rows{"Printer not ready !", ""}));
  EXPECT_EQ(none.rig.beeps(), 1);
}

}  // namespace
}  // namespace kordex::editor
