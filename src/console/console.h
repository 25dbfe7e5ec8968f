// The text console: direct output into the 80 x 25 text screen, attribute
// rectangles painted apart from the characters, frames, a console cursor that
// formatted text follows, the hardware cursor, and keyboard input through the
// DOS and the BIOS paths.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/palette.h"
#include "host/host.h"
#include "job/delays.h"

namespace kordex::console {

// What the video BIOS (and the CRT controller probe) answer at start-up.
struct VideoBios {
  std::optional<std::uint8_t> display_combination;  // function 1Ah/00h, active display code
  std::optional<std::uint8_t> ega_switches;         // function 12h/10h, switch settings byte
  bool colour_crtc = false;                         // a controller answers at 3D4h
  bool mono_crtc = false;                           // a controller answers at 3B4h
  std::uint8_t video_mode = 3;                      // function 0Fh
  std::uint8_t active_page = 0;
  // What the terminal is, for the line on standard error that says why it
  // cannot be used.
  int columns = 80;
  int rows = 25;
  std::string problem;

  // The answers a terminal gives: a VGA with a colour or a monochrome
  // monitor in an 80-column text mode, or no adapter when there is no usable
  // terminal; a terminal below 80 x 25 is in another video mode.
  static VideoBios for_terminal(const host::DisplayProbe& probe);
};

struct ConsoleState {
  std::int16_t console_row = 0;
  std::int16_t console_column = 0;
  std::uint32_t screen_base = 0xB8000000;  // segment:offset of row 0, column 0
  int colour_attributes = 1;
  int key_pushed_back = 0;
  std::array<char, 128> text_buffer{};
  int display_class = 0;
  // The standard library's one-key push-back slot, and DOS's second byte of an
  // extended key that function 08h has returned 0 for.
  std::optional<std::uint8_t> pushed_key;
  std::optional<std::uint8_t> dos_second_byte;
};

inline constexpr std::uint8_t key_esc = 0x1B;
inline constexpr std::uint8_t key_cr = 0x0D;
inline constexpr std::uint8_t key_lf = 0x0A;
inline constexpr std::uint8_t key_bs = 0x08;
inline constexpr std::uint8_t key_ctrl_c = 0x03;

class Console {
 public:
  Console(host::Host& host, job::Delays& delays) : host_(host), delays_(delays) {}

  ConsoleState state;

  // Start-up classification; ends the program with status 1 when the display
  // cannot be used.
  void check_video_adapter(int monochrome_requested);
  void check_video_adapter(const VideoBios& bios, int monochrome_requested);
  // 1 when a CRT controller answers at that index port (3D4h colour, 3B4h
  // monochrome) of the given BIOS.
  static int probe_crtc(const VideoBios& bios, std::uint16_t index_port);
  static int class_from_display_combination(int code);
  static int class_from_ega_switches(int halved_switches);

  void set_cursor(int row, int column);
  void show_cursor();
  void hide_cursor();
  void clear_area(int top, int left, int bottom, int right);
  void fill_attribute(int top, int left, int bottom, int right, std::uint8_t attribute);
  void scroll_up_line(int top, int left, int bottom, int right);
  void scroll_down_line(int top, int left, int bottom, int right);
  void print_at(int row, int column, const char* text, std::uint8_t colour_attribute,
                std::uint8_t mono_attribute);
  void print_at(int row, int column, const char* text, Look look) {
    print_at(row, column, text, look.colour, look.mono);
  }
  // printf into the 128-byte text buffer (a longer result is cut), then con_write.
  __attribute__((format(printf, 2, 3))) void con_printf(const char* format, ...);
  void con_write(const char* text);
  void con_putc(std::uint8_t ch);
  void draw_box(int top, int left, int bottom, int right);
  void draw_double_box(int top, int left, int bottom, int right);
  void draw_joined_box(int top, int left, int bottom, int right, int style);
  // A menu or operation window: the rectangle cleared, framed with a single
  // line and painted with `attribute`.
  void open_window(int top, int left, int bottom, int right, std::uint8_t attribute) {
    clear_area(top, left, bottom, right);
    draw_box(top, left, bottom, right);
    fill_attribute(top, left, bottom, right, attribute);
  }
  void open_window(const Area& area, std::uint8_t attribute = palette::window) {
    open_window(area.top, area.left, area.bottom, area.right, attribute);
  }
  // A window's title: its band painted from `band_left` to `band_right` of
  // the top row, and the text written from `band_left` at the console cursor.
  void window_title(const Area& area, int band_left, int band_right, const char* text) {
    fill_attribute(area.top, band_left, area.top, band_right, palette::title_band);
    set_cursor(area.top, band_left);
    con_write(text);
  }
  void clear_area(const Area& area) { clear_area(area.top, area.left, area.bottom, area.right); }
  void fill_attribute(const Area& area, std::uint8_t attribute) {
    fill_attribute(area.top, area.left, area.bottom, area.right, attribute);
  }
  // Cells in [first_row, row_after) x [first_column, column_after), column by
  // column and within a column row by row, two bytes a cell.
  void save_screen_area(int first_row, int row_after, int first_column, int column_after,
                        std::span<std::uint8_t> buffer) const;
  void restore_screen_area(int first_row, int row_after, int first_column, int column_after,
                           std::span<const std::uint8_t> buffer);

  std::uint8_t get_key();
  std::uint8_t get_key_or_scan();
  void read_key_scan(std::uint8_t& ch, std::uint8_t& scan);
  int key_waiting();
  void unget_key(std::uint8_t ch);
  int read_line(std::span<char> buffer);
  void beep_three();

  // DOS function 0Bh: a character is ready. Sees Ctrl-C (the Ctrl-Break exit).
  bool dos_key_ready();
  // DOS function 08h: reads a character without echo, waiting for one; an
  // extended key gives 0 and then its scan code. Sees Ctrl-C.
  std::uint8_t dos_read_char();
  // DOS function 06h with BEL.
  void dos_bell() { host_.display.bell(); }
  // Puts what was written on the terminal now, before a long job.
  void flush_screen() { host_.display.flush(true); }
  // Shows what changed, at most about 30 times a second: for progress shown
  // in a loop.
  void show_progress() { host_.display.flush(false); }

 private:
  void write_char_attr(int row, int column, std::uint8_t ch, std::uint8_t attr);
  void draw_frame(int top, int left, int bottom, int right, const std::uint8_t (&glyphs)[6]);
  std::uint8_t console_read();  // the standard library's getch(): push-back first
  void scroll(int top, int left, int bottom, int right, bool up);

  host::Host& host_;
  job::Delays& delays_;
};

}  // namespace kordex::console
