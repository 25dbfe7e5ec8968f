/*
 * Runs an interactive loop that reads a line, takes its first character as the command, and works
 * on ranges of the shared buffer until Q. Most commands pass through the same steps: the rest of
 * the line is split into three text arguments, these are parsed as hexadecimal and checked against
 * buffer_end, and then a worker lists, copies or searches. The "." line leaves this path early,
 * since its words follow other splitting rules. Buffer, console, setup and host are all reached
 * through the one EditorParts reference. The only state kept between commands is the address where
 * the next plain D goes on.
 */
#include "editor/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "console/palette.h"
#include "editor/dump.h"
#include "editor/full_screen_editor.h"
#include "job/hex.h"

namespace kordex::editor {
namespace {

constexpr const char* over_range = "\nOver range !";
constexpr const char* syntax_error = "\nSyntax error.\n";

// The command summary, printed on entry and for "?".
constexpr const char* help_lines[] = {
    "\n",
    "            EDITING COMMAND SUMMARY\n",
    "==============================================\n",
    "D [start],[end]         <RETURN> : DUMP\n",
    "E start                 <RETURN> : EDIT\n",
    "M start,end,destination <RETURN> : MOVE BLOCK\n",
    "F start,end,data        <RETURN> : FILL BLOCK\n",
    "P start,end             <RETURN> : PRINT BLOCK\n",
    "C start,end             <RETURN> : CHECK SUM\n",
    "S start,end,ASCII data  <RETURN> : ASCII  SEARCH MAX. 15 characters\n",
    "B start,end,BINARY data <RETURN> : BINARY SEARCH MAX.  7 BYTEs\n",
    ". filename [argu1] [argu2]...<RETURN> : SHELL\n",
    "?                       <RETURN> : HELP\n",
    "Q                       <RETURN> : QUIT\n",
    "==============================================\n",
    "* The information listed below is for reference only :\n",
};

// A tab counts as blank but not as a separator: it is skipped before an argument, yet inside one
// it stays part of the text.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_separator(char c) { return c == ',' || c == '.' || c == ' '; }

// The command line's state while it runs: the address a D without a start
// continues from.
class CommandLine {
 public:
  explicit CommandLine(EditorParts& parts) : parts_(parts), con_(parts.console) {}

  void run();

 private:
  // Reads the next line; false for a line that only prompts again.
  bool prompt(std::array<char, 128>& line);
  // Both ends are inclusive. Nothing here promises start <= end, so each user of a Range has to
  // deal with a reversed one.
  struct Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };
  // True when every address given (0 when empty) is inside the buffer;
  // prints "Over range !" otherwise.
  bool in_range(std::initializer_list<std::uint32_t> addresses);
  // True when start, end and the third argument are all there; prints
  // "Syntax error." otherwise.
  bool all_given(const EditorArguments& a);
  // The first two arguments as a range inside the buffer, or none.
  std::optional<Range> range_of(const EditorArguments& a);

  void dump(const EditorArguments& a);
  void edit(const EditorArguments& a);
  void move(const EditorArguments& a);
  void fill(const EditorArguments& a);
  void print(const EditorArguments& a);
  void check_sum(const EditorArguments& a);
  void search_text(const EditorArguments& a);
  void search_bytes(const EditorArguments& a);

  // Held by reference, not owned: the parts must outlive the command line.
  EditorParts& parts_;
  console::Console& con_;
  // Begins at 0 for each CommandLine object, so every new entry into the editor lists from the
  // start of the buffer again.
  std::uint32_t dump_continuation_ = 0;
};

void CommandLine::run() {
  parts_.buffer.clear_modified_flag();
  con_.clear_area(console::whole_screen);
  con_.set_cursor(0, 0);
  print_editor_help(parts_);
  std::array<char, 128> line{};
  for (;;) {
    if (!prompt(line)) continue;
    // The command must be the very first character: a line with a leading space lands in the
    // default case. The cast to unsigned char is needed because toupper is undefined for negative
    // values other than EOF.
    const auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    // Starting at line[1] stays inside the text because prompt() has already turned away an empty
    // line.
    const std::string_view rest(line.data() + 1);
    // Handled before the argument split, which would cut a file name such as "tool.exe" at its
    // period and keep no more than three words.
    if (letter == '.') {
      run_shell_command(parts_, rest);
      continue;
    }
    const EditorArguments a = split_editor_arguments(rest);
    switch (letter) {
      case 'D':
        dump(a);
        break;
      case 'E':
        edit(a);
        break;
      case 'M':
        move(a);
        break;
      case 'F':
        fill(a);
        break;
      case 'P':
        print(a);
        break;
      case 'C':
        check_sum(a);
        break;
      case 'S':
        search_text(a);
        break;
      case 'B':
        search_bytes(a);
        break;
      case '?':
        print_editor_help(parts_);
        break;
      case 'Q':
        con_.con_printf(" Wait...");
        // Flushed here because nothing else in the loop runs after Q to bring the text to the
        // screen.
        con_.flush_screen();
        return;
      default:
        con_.con_printf("\nUnknown command.\n");
        break;
    }
  }
}

bool CommandLine::prompt(std::array<char, 128>& line) {
  con_.con_printf("\n==");
  // Painted again at each prompt, since output from the command before may have scrolled the
  // screen. Row 24 is the bottom row.
  con_.fill_attribute(24, 0, 24, 79, console::palette::editor_prompt_row);
  con_.read_line(line);
  const char first = line[0];
  return first != '\0' && first != static_cast<char>(console::key_esc) && first != '\r' && first != '\n';
}

bool CommandLine::in_range(std::initializer_list<std::uint32_t> addresses) {
  // buffer_end is the last valid address, not one past it, hence the <= in the test.
  const std::uint32_t end = parts_.setup.buffer_end;
  if (std::all_of(addresses.begin(), addresses.end(), [end](std::uint32_t a) { return a <= end; }))
    return true;
  con_.con_printf("%s", over_range);
  return false;
}

// Tests only that the text is there, not that it is hexadecimal. M, F, S and B need this because a
// missing argument would otherwise be parsed as 0 and quietly used as an address or value.
bool CommandLine::all_given(const EditorArguments& a) {
  if (!a.first.empty() && !a.second.empty() && !a.third.empty()) return true;
  con_.con_printf("%s", syntax_error);
  return false;
}

// The order of the two addresses is not checked. A reversed range comes back as it is: F ignores
// it, C sums nothing, and S and B find nothing.
std::optional<CommandLine::Range> CommandLine::range_of(const EditorArguments& a) {
  const Range range{job::parse_hex32(a.first), job::parse_hex32(a.second)};
  if (!in_range({range.start, range.end})) return std::nullopt;
  return range;
}

void CommandLine::dump(const EditorArguments& a) {
  const std::optional<Range> given = range_of(a);
  if (!given) return;
  Range range = *given;
  if (a.first.empty()) {
    // With no start given, a typed end is range-checked above but then replaced, so the listing is
    // 80h bytes from the continuation address.
    range = {dump_continuation_, dump_continuation_ + 0x7F};
  } else if (a.second.empty()) {
    // "D 100" lists 100h to 17Fh, which is 8 lines of 16 bytes, and a following plain D goes on at
    // 180h.
    range.end = range.start + 0x7F;
  }
  dump_buffer(parts_, range.start, range.end);
  // Set from the requested end, not from the last line shown, so it moves on in the same way when
  // Esc cuts the listing short.
  dump_continuation_ = range.end + 1;
}

void CommandLine::edit(const EditorArguments& a) {
  // An empty argument parses as 0, so E alone opens the editor at the start of the buffer.
  const std::uint32_t start = job::parse_hex32(a.first);
  if (!in_range({start})) return;
  full_screen_editor(parts_, start);
}

void CommandLine::move(const EditorArguments& a) {
  if (!all_given(a)) return;
  const std::uint32_t start = job::parse_hex32(a.first);
  const std::uint32_t end = job::parse_hex32(a.second);
  const std::uint32_t destination = job::parse_hex32(a.third);
  // A reversed range would be a move of about 4 GB.
  if (end < start) {
    con_.con_printf("%s", syntax_error);
    return;
  }
  // Only the source is checked here. The destination needs the length as well: moving 0 to 1Fh to
  // 10h ends at 10h + 1Fh = 2Fh, and that is the address compared with buffer_end below.
  if (!in_range({start, end})) return;
  // The destination's last byte, worked out without wrapping: a move whose
  // end would pass FFFFFFFF must not land on the bottom of the buffer.
  if (std::uint64_t{destination} + (end - start) > parts_.setup.buffer_end) {
    con_.con_printf("%s", over_range);
    return;
  }
  con_.con_printf("\nWaiting ...");
  // move_block writes nothing to the console, so without this flush the notice might not be seen
  // until the copy is over.
  con_.flush_screen();
  move_block(parts_, start, end, destination);
}

void CommandLine::fill(const EditorArguments& a) {
  if (!all_given(a)) return;
  const std::optional<Range> range = range_of(a);
  if (!range || range->end < range->start) return;
  // Only the low 8 bits count: a parsed value of 1234h fills with 34h.
  const auto value = static_cast<std::uint8_t>(job::parse_hex16(a.third) & 0xFFU);
  // The end is tested after the write and before the increment, so the last byte is included and
  // an end of FFFFFFFFh could not wrap into an endless loop.
  for (std::uint32_t address = range->start;; ++address) {
    parts_.buffer.write_buffer_byte(address, value);
    if (address == range->end) break;
  }
}

void CommandLine::print(const EditorArguments& a) {
  if (const std::optional<Range> range = range_of(a)) print_buffer(parts_, range->start, range->end);
}

// Adds the bytes of the range and prints the low 16 bits as four digits. A reversed range prints
// 0000, and with no arguments the range is the single byte at address 0.
void CommandLine::check_sum(const EditorArguments& a) {
  const std::optional<Range> range = range_of(a);
  if (!range) return;
  std::uint32_t sum = 0;
  if (range->start <= range->end) {
    for (std::uint32_t address = range->start;; ++address) {
      // The 32-bit sum may wrap on a long range without harm, as 2^32 is a multiple of 2^16 and
      // the low 16 bits stay right.
      sum += parts_.buffer.read_buffer_byte(address);
      if (address == range->end) break;
    }
  }
  con_.con_printf("\n%04hX", static_cast<unsigned short>(sum & 0xFFFFU));
}

void CommandLine::search_text(const EditorArguments& a) {
  if (!all_given(a)) return;
  const std::optional<Range> range = range_of(a);
  if (!range) return;
  if (a.third.size() > max_text_pattern) {
    con_.con_printf("%s", syntax_error);
    return;
  }
  // The characters are compared as typed, so case matters. The split ends an argument at a comma,
  // period or space, so a pattern contains none of these.
  const std::vector<std::uint8_t> pattern(a.third.begin(), a.third.end());
  search_buffer(parts_, range->start, range->end, pattern);
}

void CommandLine::search_bytes(const EditorArguments& a) {
  if (!all_given(a)) return;
  const std::optional<Range> range = range_of(a);
  if (!range) return;
  // Digits must come in pairs, at most 14 for 7 bytes. "0D0A" has four characters and gives the
  // two bytes 0Dh and 0Ah.
  if (a.third.size() % 2 != 0 || a.third.size() > 2 * max_byte_pattern) {
    con_.con_printf("%s", syntax_error);
    return;
  }
  search_buffer(parts_, range->start, range->end, hex_pairs_to_bytes(a.third, a.third.size() / 2));
}

}  // namespace

EditorArguments split_editor_arguments(std::string_view text) {
  EditorArguments arguments;
  std::size_t at = 0;
  while (at < text.size() && is_blank(text[at])) ++at;
  // Each pass takes the text up to one separator, and anything after the third argument is
  // dropped. "100,,55" gives "100", "" and "55". "100 ,1FF" also leaves the second empty, because
  // the space already ended the first and the comma then ends an empty one.
  for (std::string* argument : {&arguments.first, &arguments.second, &arguments.third}) {
    if (at >= text.size()) break;
    const std::size_t begin = at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    argument->assign(text.substr(begin, at - begin));
    if (at >= text.size()) break;
    ++at;  // the separator
    while (at < text.size() && is_blank(text[at])) ++at;
  }
  return arguments;
}

// Unlike the editor's arguments, a run of separators counts as one, so no word is empty, and a
// period stays inside its word.
std::vector<std::string> split_shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  const auto separates = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  while (words.size() < max_shell_words) {
    while (at < text.size() && separates(text[at])) ++at;
    if (at >= text.size()) break;
    const std::size_t begin = at;
    while (at < text.size() && !separates(text[at])) ++at;
    words.emplace_back(text.substr(begin, at - begin));
  }
  return words;
}

std::vector<std::uint8_t> hex_pairs_to_bytes(std::string_view text, std::size_t count) {
  // The result has exactly count bytes, and those the text does not reach stay 0. A lone last
  // digit is a number by itself: "ABC" with count 2 gives ABh and 0Ch.
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count && 2 * i < text.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(job::parse_hex16(text.substr(2 * i, 2)));
  }
  return bytes;
}

void editor_command_line(EditorParts& parts) { CommandLine(parts).run(); }

void print_editor_help(EditorParts& parts) {
  console::Console& con = parts.console;
  for (const char* line : help_lines) con.con_printf("%s", line);
  if (parts.setup.buffer_structure == 0) {
    // The block's host address as a DOS far pointer prints: two groups of
    // four upper-case digits, here its bits 31-16 and 15-0.
    const auto address = reinterpret_cast<std::uintptr_t>(parts.buffer.memory_block());
    con.con_printf("  The absolute start address of BUFFER : %04X:%04X\n",
                   static_cast<unsigned>((address >> 16) & 0xFFFFU),
                   static_cast<unsigned>(address & 0xFFFFU));
  }
  con.con_printf("  The Buffer size : ");
  // The size is one more than the last address, so FFFFFh gives 1024K. The addition is done in 64
  // bits because FFFFFFFFh + 1 would be 0 in 32.
  con.con_printf("%dK BYTES\n", static_cast<int>((std::uint64_t{parts.setup.buffer_end} + 1) / 1024));
  con.con_printf("\n");
}

void search_buffer(EditorParts& parts, std::uint32_t start, std::uint32_t end,
                   std::span<const std::uint8_t> pattern) {
  if (pattern.empty() || end < start) return;
  // The range a block of positions at a time, each block read with the
  // bytes a match at its last position would reach into.
  constexpr std::uint32_t block = 4096;
  // The extra size - 1 bytes let a match that begins in one block and runs into the next be found
  // without treating any start position twice.
  std::vector<std::uint8_t> bytes(block + pattern.size() - 1);
  const std::uint8_t head = pattern[0];
  // p is 64 bits wide so that it can step past an end of FFFFFFFFh and finish the loop.
  for (std::uint64_t p = start; p <= end;) {
    const auto positions = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, end - p + 1));
    const std::size_t length = positions + pattern.size() - 1;
    parts.buffer.read_buffer_bytes(static_cast<std::uint32_t>(p), std::span(bytes.data(), length));
    const std::uint8_t* const first = bytes.data();
    const std::uint8_t* const stop = first + positions;
    // memchr jumps to the next possible first byte, and stop limits where a match may begin, not
    // how far it reaches. Going on by one byte after a match is what finds overlapping ones: "AA"
    // in "AAA" is reported twice.
    for (const std::uint8_t* at = first; at < stop; ++at) {
      at = static_cast<const std::uint8_t*>(std::memchr(at, head, static_cast<std::size_t>(stop - at)));
      if (at == nullptr) break;
      if (std::memcmp(at, pattern.data(), pattern.size()) == 0) {
        const auto address = static_cast<std::uint32_t>(p + static_cast<std::uint64_t>(at - first));
        parts.console.con_printf("\n%06lX", static_cast<unsigned long>(address & 0xFFFFFFU));
      }
    }
    p += positions;
  }
}

void move_block(EditorParts& parts, std::uint32_t start, std::uint32_t end, std::uint32_t destination) {
  if (end < start) return;
  buffer::BufferStore& buffer = parts.buffer;
  const std::uint64_t size = std::uint64_t{end - start} + 1;
  // The temporary block: as large as the host gives, halving the size until
  // one is had; a single byte on the stack when none is.
  auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFU));
  std::unique_ptr<std::uint8_t[]> block;
  while (chunk > 1 && !(block = parts.host.allocate_block(chunk))) chunk /= 2;
  std::uint8_t one_byte = 0;
  std::uint8_t* temporary = block ? block.get() : &one_byte;
  // chunk must be at least 1 and no larger than the temporary space, as it is the divisor below
  // and the count that copy() stores there.
  if (!block) chunk = 1;

  // Reads the whole piece before writing any of it, so an overlap inside one piece does no harm.
  // Only the order of the pieces matters, and that is chosen below.
  const auto copy = [&](std::uint64_t offset, std::uint32_t count) {
    const auto from = static_cast<std::uint32_t>(start + offset);
    const auto to = static_cast<std::uint32_t>(destination + offset);
    for (std::uint32_t i = 0; i < count; ++i) temporary[i] = buffer.read_buffer_byte(from + i);
    for (std::uint32_t i = 0; i < count; ++i) buffer.write_buffer_byte(to + i, temporary[i]);
  };
  const std::uint64_t whole = size / chunk;
  const auto rest = static_cast<std::uint32_t>(size % chunk);
  // A destination above the source that overlaps it is copied from the end
  // backwards, so that no byte is overwritten before it is read.
  if (destination > start && destination <= end) {
    // Moving 0 to 9 to address 4 with a chunk of 4 copies offsets 6 to 9, then 2 to 5, then the
    // rest, 0 to 1. The short piece comes last because it lies at the low end.
    for (std::uint64_t k = whole; k > 0; --k) copy(rest + (k - 1) * chunk, chunk);
    if (rest != 0) copy(0, rest);
  } else {
    // Going upwards suits a destination below the source, where each write lands on bytes already
    // read, and separate ranges, where the order does not matter.
    for (std::uint64_t k = 0; k < whole; ++k) copy(k * chunk, chunk);
    if (rest != 0) copy(whole * chunk, rest);
  }
}

void run_shell_command(EditorParts& parts, std::string_view text) {
  console::Console& con = parts.console;
  const std::vector<std::string> words = split_shell_words(text);
  if (words.empty()) {
    con.con_printf("\nUnknown command\n");
    return;
  }
  con.con_printf("\n");
  const host::DriveTable& drives = parts.host.drives;
  const std::optional<std::filesystem::path> program = drives.typed_path(words[0]);
  const std::optional<std::filesystem::path> directory = drives.current_host_directory();
  host::ChildResult result;
  // The child runs only when the host can start programs and both the typed name and the current
  // directory resolve to host paths.
  if (parts.host.processes != nullptr && program && directory) {
    host::ChildProgram child;
    child.argv = words;
    // The name is taken as typed, on the current drive and directory: no
    // search along PATH.
    child.argv[0] = program->string();
    child.search_path = false;
    child.directory = *directory;
    child.monochrome_screen = con.state.colour_attributes == 0;
    result = parts.host.processes->run(child);
  }
  // Only the start state is looked at, so a program that started and then ended with an error
  // prints nothing here.
  if (result.start != host::ChildStart::started) con.con_printf("\nFile not found or Argument error\n");
}

}  // namespace kordex::editor
