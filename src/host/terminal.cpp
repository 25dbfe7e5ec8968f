#include "host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/cp437.h"
#include "host/crash_guard.h"
#include "host/key_decode.h"
#include "host/terminfo.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS
#include <ncurses.h>

namespace kordex::host {
namespace {

// 25 ms: long enough for the rest of a cursor key's escape sequence to
// arrive, short enough that Esc on its own feels immediate.
constexpr int escape_delay_ms = 25;
// While waiting for a key with nothing arriving, the terminal size is
// looked at this often, in case a resize signal went to someone else.
constexpr int idle_check_ms = 500;
// A descriptor that polls readable this many times in a row and yields
// nothing is at its end.
constexpr int empty_reads_at_end = 8;
// Input read in one go at most, so that a flood of pasted text cannot hold
// the program.
constexpr int max_keys_per_drain = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

bool window_size(std::FILE* output, int& rows, int& columns) {
  winsize size{};
  if (ioctl(fileno(output), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

// A string capability of the running curses terminal; the usual ANSI one for
// a description that lacks it.
std::string capability(const char* name, const char* fallback) {
  const char* value = tigetstr(name);
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return fallback;
  return value;
}

// What undoes curses' changes to the screen, as endwin() would: keypad
// transmit off, the alternate screen left, the cursor shown, plain text.
std::string exit_strings() {
  return capability("rmkx", "") + capability("rmcup", "\x1b[?1049l") + capability("cnorm", "\x1b[?25h") +
         capability("sgr0", "\x1b[0m");
}

}  // namespace

struct Terminal::Curses {
  std::unique_ptr<std::FILE, FileCloser> owned_input;
  SCREEN* screen = nullptr;

  ~Curses() {
    if (screen != nullptr) delscreen(screen);
  }
  // Every call below works on this screen; there is one per terminal.
  void select() const { set_term(screen); }
};

Terminal::Terminal(const TextScreen& screen, Signals& signals, int input_fd, std::FILE* output,
                   std::string term_type)
    : screen_(screen),
      signals_(signals),
      input_fd_(input_fd),
      output_(output),
      term_type_(std::move(term_type)) {}

Terminal::~Terminal() { restore(); }

DisplayProbe Terminal::probe() {
  DisplayProbe probe;
  const int output_fd = fileno(output_);
  constexpr const char* in_a_terminal = "; run kordex in a terminal, with neither redirected";
  if (isatty(input_fd_) == 0) {
    probe.problem = std::string("standard input is not a terminal") + in_a_terminal;
    return probe;
  }
  if (isatty(output_fd) == 0) {
    probe.problem = std::string("standard output is not a terminal") + in_a_terminal;
    return probe;
  }
  int rows = 0;
  int columns = 0;
  const bool sized = window_size(output_, rows, columns);
  if (curses_) {
    // Curses already runs here; a fresh terminfo read would reset its idea of
    // the screen size.
    curses_->select();
    probe.usable = true;
    probe.colour = tigetnum("colors") >= 8;
    probe.columns = sized ? columns : COLS;
    probe.rows = sized ? rows : LINES;
    return probe;
  }
  const char* term = std::getenv("TERM");
  const std::string type = term_type_.empty() ? (term != nullptr ? term : "") : term_type_;
  if (type.empty()) {
    probe.problem = "TERM is not set; set it to the terminal's type (for example TERM=xterm-256color)";
    return probe;
  }
  const auto facts = read_terminfo(type, output_fd);
  if (!facts) {
    probe.problem = "the terminal type \"" + type +
                    "\" (TERM) is not in the terminfo database; install its entry (package ncurses-term) "
                    "or set TERM to a type it knows";
    return probe;
  }
  if (!facts->cursor_addressing) {
    probe.problem =
        "the terminal type \"" + type + "\" (TERM) cannot place the cursor; use a full-screen terminal";
    return probe;
  }
  probe.usable = true;
  probe.colour = facts->colours >= 8;
  probe.columns = sized ? columns : facts->columns;
  probe.rows = sized ? rows : facts->rows;
  return probe;
}

std::string Terminal::take_over(bool monochrome) {
  if (!curses_) {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0) {
      (void)std::setlocale(LC_ALL, "");
      // Only the character set is wanted from the user's locale; numbers keep
      // the decimal point the program's formats expect.
      (void)std::setlocale(LC_NUMERIC, "C");
    }
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    auto curses = std::make_unique<Curses>();
    std::FILE* input = stdin;
    if (input_fd_ != fileno(stdin)) {
      const int copy = fcntl(input_fd_, F_DUPFD_CLOEXEC, 0);
      if (copy >= 0) curses->owned_input.reset(fdopen(copy, "r"));
      if (!curses->owned_input) {
        if (copy >= 0) close(copy);
        return "the terminal cannot be read";
      }
      input = curses->owned_input.get();
    }
    (void)std::fflush(output_);
    have_shell_modes_ = tcgetattr(fileno(output_), &shell_modes_) == 0;
    curses->screen = newterm(term_type_.empty() ? nullptr : term_type_.c_str(), output_, input);
    if (curses->screen == nullptr) {
      return "ncurses cannot start on this terminal (TERM=" +
             (term_type_.empty() ? std::string(std::getenv("TERM") != nullptr ? std::getenv("TERM") : "")
                                 : term_type_) +
             ")";
    }
    curses_ = std::move(curses);
    exit_strings_ = exit_strings();
  }
  curses_->select();
  if (have_shell_modes_) arm_crash_guard(fileno(output_), shell_modes_, exit_strings_);
  raw();
  nonl();
  noecho();
  keypad(stdscr, TRUE);
  // The keypad's sequences are ours, whatever the description names them
  // (xterm's extended names give some of them codes of their own). An Alt
  // sequence the description binds already, or begins, stays as it is.
  for (const TaughtKey& taught : taught_keys()) {
    const std::string sequence(taught.sequence);
    if (taught.keypad) (void)define_key(sequence.c_str(), 0);
    if (key_defined(sequence.c_str()) == 0) (void)define_key(sequence.c_str(), taught.code);
  }
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(escape_delay_ms);

  colours_ = TerminalColours::none;
  if (!monochrome && has_colors()) {
    if (!colour_started_) {
      start_color();
      colour_started_ = true;
    }
    // Bright foregrounds get their own colours only when every foreground
    // and background pair fits.
    colours_ = COLORS >= 16 && COLOR_PAIRS > 16 * 8 ? TerminalColours::sixteen : TerminalColours::eight;
  }
  active_ = true;
  follow_terminal_size();
  redraw_after_resize();
  return {};
}

void Terminal::flush(bool force) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < flush_interval) return;
  last_draw_ = now;
  draw();
}

void Terminal::bell() {
  if (active_) {
    curses_->select();
    beep();  // written out at once
    return;
  }
  (void)std::fputc('\a', output_);
  (void)std::fflush(output_);
}

void Terminal::restore() {
  if (!active_) return;
  curses_->select();
  endwin();
  disarm_crash_guard();
  active_ = false;
}

void Terminal::draw() {
  curses_->select();
  if (LINES < screen_rows || COLS < screen_columns) {
    show_notice();
    return;
  }
  if (too_small_) {
    too_small_ = false;
    shown_valid_ = false;
  }
  if (!shown_valid_) werase(stdscr);  // a larger terminal shows nothing beside the screen
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < screen_columns; ++column) {
      const Cell& cell = screen_.at(row, column);
      Cell& shown = shown_[static_cast<std::size_t>(row) * screen_columns + static_cast<std::size_t>(column)];
      if (shown_valid_ && shown == cell) continue;
      draw_cell(row, column, cell);
      shown = cell;
    }
  }
  if (status_line_ && LINES > screen_rows) {
    std::string status = status_line_();
    if (status.size() > static_cast<std::size_t>(COLS)) status.resize(static_cast<std::size_t>(COLS));
    if (!shown_valid_ || status != shown_status_) {
      wattrset(stdscr, A_NORMAL);
      mvwaddstr(stdscr, screen_rows, 0, status.c_str());
      wclrtoeol(stdscr);
      shown_status_ = std::move(status);
    }
  }
  shown_valid_ = true;
  const int cursor = screen_.cursor_visible() ? 1 : 0;
  if (cursor != shown_cursor_) {
    curs_set(cursor);
    shown_cursor_ = cursor;
  }
  wmove(stdscr, std::clamp(screen_.cursor_row, 0, screen_rows - 1),
        std::clamp(screen_.cursor_column, 0, screen_columns - 1));
  wrefresh(stdscr);
}

void Terminal::draw_cell(int row, int column, const Cell& cell) {
  const CellLook look = look_of(cell.attr, colours_);
  attr_t attributes = A_NORMAL;
  if (look.bold) attributes |= A_BOLD;
  if (look.underline) attributes |= A_UNDERLINE;
  if (look.reverse) attributes |= A_REVERSE;
  if (look.blink) attributes |= A_BLINK;
  const short pair = colours_ == TerminalColours::none ? 0 : colour_pair(look.foreground, look.background);
  wchar_t text[2] = {L' ', L'\0'};
  if (!look.hidden) {
    if (utf8_) {
      text[0] = static_cast<wchar_t>(cp437_to_unicode(cell.ch));
    } else {
      const NarrowGlyph glyph = cp437_to_narrow(cell.ch);
      if (glyph.line_drawing) {
        // The terminal's own line drawing, or the ASCII stand-in curses keeps
        // for a terminal that has none.
        const chtype drawing = NCURSES_ACS(glyph.ch);
        text[0] = static_cast<wchar_t>(drawing & A_CHARTEXT);
        attributes |= static_cast<attr_t>(drawing & A_ATTRIBUTES & ~A_COLOR);
      } else {
        text[0] = static_cast<wchar_t>(glyph.ch);
      }
    }
  }
  cchar_t shown{};
  setcchar(&shown, text, attributes, pair, nullptr);
  mvwadd_wchnstr(stdscr, row, column, &shown, 1);
}

short Terminal::colour_pair(int foreground, int background) {
  short& pair = pairs_[static_cast<std::size_t>(background) * 16 + static_cast<std::size_t>(foreground)];
  if (pair == 0 && next_pair_ < COLOR_PAIRS) {
    init_pair(next_pair_, static_cast<short>(foreground), static_cast<short>(background));
    pair = next_pair_++;
  }
  // Out of pairs (a terminal with fewer than 64): the terminal's own colours.
  return pair;
}

void Terminal::show_notice() {
  if (too_small_) return;
  too_small_ = true;
  keys_.clear();  // typed for a screen that can no longer be seen
  shown_valid_ = false;
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, too_small_notice.data(),
             std::min(COLS, static_cast<int>(too_small_notice.size())));
  curs_set(0);
  shown_cursor_ = 0;
  wrefresh(stdscr);
}

void Terminal::redraw_after_resize() {
  shown_valid_ = false;
  too_small_ = false;
  shown_cursor_ = -1;
  clearok(curscr, TRUE);  // repaint from scratch: what the terminal shows is unknown
  last_draw_ = std::chrono::steady_clock::now();
  draw();
}

bool Terminal::follow_terminal_size() {
  int rows = 0;
  int columns = 0;
  if (!window_size(output_, rows, columns) || !is_term_resized(rows, columns)) return false;
  resize_term(rows, columns);
  return true;
}

bool Terminal::key_ready() {
  flush(false);
  if (!active_) return false;
  if (drain_input() == 0 && keys_.empty()) {
    // Nothing came: see whether the terminal has gone.
    pollfd input{input_fd_, POLLIN, 0};
    if (poll(&input, 1, 0) == 1 && input_has_ended(input.revents)) end_of_input();
  }
  return !keys_.empty();
}

KeyEvent Terminal::peek_key() { return keys_.empty() ? KeyEvent{} : keys_.front(); }

KeyEvent Terminal::take_key() {
  if (keys_.empty()) return KeyEvent{};
  const KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

void Terminal::wait_for_key() {
  if (!active_) {
    // No terminal to read from: there is no more input.
    end_of_input();
    return;
  }
  // Curses may hold typed keys it has read already; the descriptor would not
  // show them.
  drain_input();
  if (!keys_.empty()) return;
  flush(true);
  while (keys_.empty() && signals_.pending() == 0) {
    std::array<pollfd, 2> watched = {{{input_fd_, POLLIN, 0}, {signals_.wake_fd(), POLLIN, 0}}};
    const int ready = poll(watched.data(), watched.size(), idle_check_ms);
    if (ready < 0) {
      if (errno != EINTR) {
        end_of_input();
        return;
      }
      drain_input();  // a resize arrives as a signal; curses reports it as input
      continue;
    }
    if (ready == 0) {
      if (follow_terminal_size()) redraw_after_resize();
      continue;
    }
    if (watched[1].revents != 0) {
      // The flag, not the pipe, says which signal is pending.
      char sink[64];
      [[maybe_unused]] const auto n = read(watched[1].fd, sink, sizeof sink);
    }
    if (watched[0].revents == 0 || drain_input() > 0) continue;
    if (input_has_ended(watched[0].revents)) {
      end_of_input();
      return;
    }
  }
}

int Terminal::drain_input() {
  if (!active_) return 0;
  curses_->select();
  // Keys typed once the terminal is large again count, even before curses
  // has reported the resize.
  if (too_small_ && follow_terminal_size()) redraw_after_resize();
  int read_count = 0;
  wint_t value = 0;
  while (read_count < max_keys_per_drain) {
    const int kind = wget_wch(stdscr, &value);
    if (kind == ERR) break;
    ++read_count;
    const DecodedInput input = decode_key(value, kind == KEY_CODE_YES);
    if (input.resize) {
      // At once, so that the keys after it are judged by the new size.
      redraw_after_resize();
    }
    if (!input.key) continue;
    // While the notice hides the screen, a key would act blind: it is
    // dropped, with a bell.
    if (too_small_) {
      ::beep();
      continue;
    }
    keys_.push_back(*input.key);
  }
  if (read_count > 0) empty_reads_ = 0;
  return read_count;
}

bool Terminal::input_has_ended(short revents) {
  // A hang-up or an error ends the input at once; a descriptor that keeps
  // polling readable and gives nothing is at its end too.
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || ++empty_reads_ >= empty_reads_at_end;
}

void Terminal::end_of_input() { signals_.raise(SIGHUP); }

}  // namespace kordex::host
