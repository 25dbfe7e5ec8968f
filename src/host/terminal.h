// The user's terminal, driven through curses: it shows the text screen model
// and is the keyboard.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/cell_look.h"
#include "host/display.h"
#include "host/keyboard.h"
#include "host/signals.h"
#include "host/text_screen.h"

namespace kordex::host {

class Terminal final : public Display, public Keyboard {
 public:
  // The notice shown instead of the screen while the terminal is too small.
  static constexpr std::string_view too_small_notice = "kordex needs a terminal of 80 x 25 or more";
  // Unforced flushes draw at most this often (about 30 a second).
  static constexpr std::chrono::milliseconds flush_interval{33};

  // The terminal is input_fd and output (the process's own by default);
  // term_type names its terminfo entry (empty: $TERM).
  Terminal(const TextScreen& screen, Signals& signals, int input_fd = STDIN_FILENO,
           std::FILE* output = stdout, std::string term_type = {});
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  DisplayProbe probe() override;
  // Calling it again after restore() takes the terminal back, as after a
  // child program has had it, and draws the whole screen.
  std::string take_over(bool monochrome) override;
  void flush(bool force) override;
  void bell() override;
  void restore() override;

  // A hang-up of the terminal, its end of input or an error reading it is
  // SIGHUP: a poll or a wait that finds it raises the signal, and a wait ends.
  bool key_ready() override;
  KeyEvent peek_key() override;
  KeyEvent take_key() override;
  void wait_for_key() override;

  // A line shown below the 80 x 25 screen when the terminal has a row to
  // spare (the simulated card's lamp and supplies), asked for at each draw.
  void set_status_line(std::function<std::string()> text) { status_line_ = std::move(text); }

 private:
  struct Curses;

  void draw();
  void draw_cell(int row, int column, const Cell& cell);
  void show_notice();
  short colour_pair(int foreground, int background);
  void redraw_after_resize();
  bool follow_terminal_size();
  int drain_input();
  bool input_has_ended(short revents);
  void end_of_input();

  const TextScreen& screen_;
  Signals& signals_;
  int input_fd_ = STDIN_FILENO;
  std::FILE* output_ = stdout;
  std::string term_type_;

  std::unique_ptr<Curses> curses_;  // made by the first take_over()
  // What a crash while the terminal is taken over puts back: the modes found
  // before curses first changed them, and the strings that undo its screen.
  termios shell_modes_{};
  bool have_shell_modes_ = false;
  std::string exit_strings_;
  bool active_ = false;  // taken over and not restored
  bool utf8_ = false;
  TerminalColours colours_ = TerminalColours::none;
  bool colour_started_ = false;
  // Colour pair of each of the 16 foregrounds on each of the 8 backgrounds,
  // allocated when first drawn; 0: none yet.
  std::array<short, 128> pairs_{};
  short next_pair_ = 1;

  // What the terminal shows now, to draw only the cells that changed.
  std::array<Cell, screen_cells> shown_{};
  bool shown_valid_ = false;
  int shown_cursor_ = -1;  // curs_set visibility last set; -1: unknown
  bool too_small_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
  std::function<std::string()> status_line_;
  std::string shown_status_;

  std::deque<KeyEvent> keys_;
  int empty_reads_ = 0;  // polls that said readable and gave nothing, in a row
};

}  // namespace kordex::host
