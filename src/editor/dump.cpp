#include "editor/dump.h"

#include <array>
#include <cstdio>
#include <memory>

#include "console/palette.h"

namespace kordex::editor {
namespace {

constexpr int lpt_count = 3;

// What the DOS text stream sent for the "\n\r" before each printed line and
// at the end: its "\n" became CR LF.
constexpr std::string_view printer_line_break = "\r\n\r";

// Between two lines of a listing: a key waiting is read, and Esc ends the
// listing; any other key is dropped.
bool esc_between_lines(console::Console& con) {
  return con.key_waiting() != 0 && con.get_key() == console::key_esc;
}

// The first printer that is ready, LPT1 to LPT3, opened; or none.
std::unique_ptr<host::PrinterStream> find_ready_printer(host::Host& host) {
  if (host.printers == nullptr) return nullptr;
  for (int number = 1; number <= lpt_count; ++number) {
    if (auto printer = host.printers->open_ready(number)) return printer;
  }
  return nullptr;
}

// Every line of the range through `send`, with the Esc test after each;
// `pause` runs between a line and the next.
template <typename Send, typename Pause>
void list_lines(console::Console& con, std::uint32_t start, std::uint32_t end, Send send, Pause pause) {
  const LineRange range = line_range(start, end);
  std::uint32_t address = range.first;
  for (std::int32_t line = 0; line < range.count; ++line, address += 16) {
    send(address);
    if (esc_between_lines(con)) return;
    pause();
  }
}

// A line on the scrolling console, shown as it comes.
void show_line(EditorParts& parts, std::uint32_t address) {
  parts.console.con_printf("\n");
  write_dump_line(parts.console, parts.buffer, address);
  parts.console.show_progress();
}

}  // namespace

void write_dump_line(console::Console& con, buffer::BufferStore& buffer, std::uint32_t address) {
  const std::string line = format_dump_line(buffer, address);
  con.con_printf("%.*s", dump_char_column, line.c_str());
  for (std::size_t i = dump_char_column; i < line.size(); ++i)
    con.con_putc(static_cast<std::uint8_t>(line[i]));
}

std::string format_dump_line(buffer::BufferStore& buffer, std::uint32_t address) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = buffer.read_buffer_byte(address + k);
  std::array<char, dump_line_width + 1> text{};
  int at =
      std::snprintf(text.data(), text.size(), "%06lX  ", static_cast<unsigned long>(address & 0xFFFFFFU));
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (k == 8) {
      text[static_cast<std::size_t>(at++)] = '-';
      text[static_cast<std::size_t>(at++)] = '-';
    }
    at += std::snprintf(text.data() + at, text.size() - static_cast<std::size_t>(at), "%02hX ",
                        static_cast<unsigned short>(bytes[k]));
  }
  for (const std::uint8_t byte : bytes) text[static_cast<std::size_t>(at++)] = dump_char(byte);
  return {text.data(), static_cast<std::size_t>(at)};
}

LineRange line_range(std::uint32_t start, std::uint32_t end) {
  LineRange range;
  range.first = start & ~0xFU;
  const auto distance = static_cast<std::int32_t>(end - range.first);
  const std::int32_t count = distance / 16 + 1;
  range.count = count > 0 ? count : 0;
  return range;
}

void dump_buffer(EditorParts& parts, std::uint32_t start, std::uint32_t end) {
  console::Console& con = parts.console;
  con.con_printf("\nPress <ESC> to terminate display \n");
  list_lines(
      con, start, end, [&](std::uint32_t address) { show_line(parts, address); }, [] {});
  con.con_printf("\n");
}

void print_buffer(EditorParts& parts, std::uint32_t start, std::uint32_t end) {
  console::Console& con = parts.console;
  const std::unique_ptr<host::PrinterStream> printer = find_ready_printer(parts.host);
  if (!printer) {
    con.con_printf("\nPrinter not ready !\n");
    con.dos_bell();
    return;
  }
  con.con_printf("\nPress <ESC> to terminate printing \n");
  con.flush_screen();
  const auto send = [&](std::uint32_t address) {
    printer->write(printer_line_break);
    printer->write(format_dump_line(parts.buffer, address));
  };
  list_lines(con, start, end, send, [] {});
  printer->write(printer_line_break);
}

void display_buffer(EditorParts& parts) {
  console::Console& con = parts.console;
  con.clear_area(console::whole_screen);
  con.fill_attribute(console::whole_screen, console::palette::listing);
  con.set_cursor(0, 0);
  con.con_printf("Press <ESC> to terminate display");
  con.con_printf("\n");
  con.flush_screen();
  parts.delays.delay_ms(2000);
  list_lines(
      con, parts.setup.zone_buffer_start, parts.setup.zone_buffer_end,
      [&](std::uint32_t address) { show_line(parts, address); }, [&] { parts.delays.delay_10ms(); });
  con.con_printf("\n");
  con.con_printf("Press any key to continue");
  con.get_key();
}

}  // namespace kordex::editor
