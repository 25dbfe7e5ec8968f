/*
 * Runs the dialogue around a device operation: draw the window, ask, probe for faults, do the
 * work, ask again. In run the outer loop draws the window and the inner one repeats the prompt,
 * with wait_answer supplying the key. The settings decide what a refused key or a fault leads to,
 * and the work's return value picks between prompt, window and main menu. check_abort is for use
 * during the work, and a key it gives back reaches the next wait_answer.
 */
#include "ops/frame.h"

#include "hw/start_key.h"

namespace kordex::ops {
namespace {

constexpr console::Area window = console::operation_window;
constexpr int title_column = 45;
constexpr int prompt_row = 11;
constexpr int text_column = 41;

// Blanks pad the lines to one width so that their red background forms an even block.
constexpr const char* warning_lines[] = {
    "Warnning !                            ", "Buffer size is not enough !           ",
    "Please use function <9> modify buffer ", "structure to assign the buffer to     ",
    "DISK C:,D:,E:,F:                      ",
};
constexpr const char* press_any_key = "Press any key to continue ... ";
constexpr const char* pac_message = "The PAC inserted is not correct !";
constexpr const char* over_current_message = "Over current ! ";

bool leaves(std::uint8_t key) {
  return key == console::key_cr || key == console::key_lf || key == console::key_esc;
}

}  // namespace

void OperationFrame::open_window() { ctx_.console.open_window(window); }

void OperationFrame::draw_title(const FrameSettings& settings) {
  if (settings.title_by_print_at) {
    ctx_.console.print_at(window.top, title_column, settings.title, look::title);
  } else {
    ctx_.console.window_title(window, title_column, settings.title_band_right, settings.title);
  }
  if (settings.counter_box) draw_counter_box();
}

void OperationFrame::draw_counter_box() {
  console::Console& con = ctx_.console;
  con.fill_attribute(20, 69, 23, 79, look::counter_box);
  con.draw_box(20, 69, 23, 79);
  con.set_cursor(21, 71);
  con.con_write("COUNTER");
  con.set_cursor(22, 72);
  con.con_printf("%06lX", 0UL);
}

void OperationFrame::running(const char* text) {
  ctx_.console.print_at(12, text_column, text, look::running);
  // What the run shows is on the terminal before it starts.
  ctx_.console.flush_screen();
}

void OperationFrame::steady(const char* text) { ctx_.console.print_at(12, text_column, text, look::text); }

void OperationFrame::paint_error(int row, int right) {
  ctx_.console.fill_attribute(row, text_column, row, right, look::error_line);
}

int OperationFrame::check_abort() {
  console::Console& con = ctx_.console;
  if (con.key_waiting() == 0) return 0;
  const std::uint8_t key = con.get_key();
  if (key == console::key_esc) return 1;
  con.unget_key(key);
  return 0;
}

void OperationFrame::warn_buffer_too_small() {
  console::Console& con = ctx_.console;
  // The five lines fill rows 11 to 15, so the key request below sits on row 16; a sixth line would
  // need that row moved.
  int row = 11;
  for (const char* line : warning_lines) con.print_at(row++, text_column, line, look::warning);
  con.print_at(16, text_column, press_any_key, look::text);
  con.beep_three();
  con.get_key();
}

std::uint8_t OperationFrame::wait_answer() {
  console::Console& con = ctx_.console;
  for (;;) {
    if (hw::poll_start_key(ctx_.card) == hw::start_key_answer)
      return static_cast<std::uint8_t>(hw::start_key_answer);
    if (con.key_waiting() != 0 || con.dos_key_ready() || con.state.key_pushed_back != 0) return con.get_key();
    ctx_.host.polling_pause();
  }
}

bool OperationFrame::probes_pass(ProbeMessages where) {
  console::Console& con = ctx_.console;
  const auto fault = [&](const char* message, console::Look colour) {
    if (where == ProbeMessages::whole_screen) {
      con.print_at(0, 0, message, colour);
      con.print_at(1, 0, press_any_key, look::text);
      con.beep_three();
      con.get_key();
    } else {
      con.print_at(12, text_column, message, colour);
      con.beep_three();
    }
    return false;
  };
  // The PAC probe comes first, so with both faults present only its message is shown.
  if (hw::Card::pac_fault() != 0) return fault(pac_message, look::pac_fault);
  if (hw::Card::over_current() != 0) return fault(over_current_message, look::over_current);
  return true;
}

void OperationFrame::run(const FrameSettings& settings, const FrameWork& work) {
  console::Console& con = ctx_.console;
  for (;;) {  // the window
    open_window();
    // Tested at each drawing of the window, before title and prompt: a short zone shows the
    // warning and ends the frame without asking.
    if (settings.buffer_warning && ctx_.setup.zone_short == 1) {
      warn_buffer_too_small();
      return;
    }
    draw_title(settings);
    bool redraw_window = false;
    while (!redraw_window) {  // the prompt
      con.clear_area(prompt_row, text_column, prompt_row, 78);
      if (settings.prompt_note != nullptr) {
        con.set_cursor(21, text_column);
        con.con_write(settings.prompt_note);
      }
      con.set_cursor(prompt_row, text_column);
      con.con_write(settings.prompt);
      con.show_cursor();
      const std::uint8_t key = wait_answer();
      // When the start key answers, a key given back by check_abort can still be pending. It is
      // dropped here so that it cannot answer the next prompt.
      con.state.key_pushed_back = 0;
      con.hide_cursor();
      if (settings.answer_paint) con.fill_attribute(*settings.answer_paint, console::palette::window);
      if (leaves(key)) {
        ctx_.card.pass_lamp_off();
        return;
      }
      if (settings.echo) con.con_putc(key);
      // With digits on, '3' is accepted and reaches the work as its answer, while '5' is treated
      // as another key.
      const bool accepted = key == 'Y' || key == 'y' || (settings.digits && key >= '1' && key <= '4');
      // Here the clearing and the probes come before the key is judged, so a fault brings the
      // prompt back even for a key that would have left the frame or redrawn the window.
      if (settings.probes_for_every_key) {
        if (settings.clear_for_run) settings.clear_for_run();
        if (!probes_pass(settings.probe_messages)) continue;
      }
      if (!accepted) {
        if (settings.other_key == OtherKey::leave) return;
        if (settings.other_key == OtherKey::window) redraw_window = true;
        continue;
      }
      if (settings.lamp_off_before_run) ctx_.card.pass_lamp_off();
      if (!settings.probes_for_every_key && settings.clear_for_run) settings.clear_for_run();
      if (!settings.probes_for_every_key && !probes_pass(settings.probe_messages)) {
        if (settings.probe_messages == ProbeMessages::whole_screen) return;
        if (settings.other_key == OtherKey::window) redraw_window = true;
        continue;
      }
      // Any result but leave or window makes the inner loop ask again in the same window, ready
      // for the next devices.
      const OtherKey next = work(key);
      if (next == OtherKey::leave) return;
      if (next == OtherKey::window) redraw_window = true;
    }
  }
}

}  // namespace kordex::ops
