/*
 * Reads a socket's device one address at a time and judges each byte, against the buffer or
 * against FFh, then shows and logs the outcome. The walking is done by three cores, which power
 * the device for reading, latch an address, ask stop_here() before they read any data there, and
 * power down after the loop whatever ended it. The menu functions fill a FrameSettings, hand
 * OperationFrame a callback for the operator's answer, and turn what a core found into a screen
 * line, a sound and a log entry. A socket chosen by digit in Verify or Compare is kept in
 * ctx.setup.last_socket, which Compare uses when the answer is Y.
 */
#include "ops/verify.h"

#include "ops/device_reads.h"
#include "ops/frame.h"
#include "ops/operation_log.h"
#include "ops/screen_observer.h"

namespace kordex::ops {
namespace {

// Messages in the window start at this column and so do the areas cleared for them, so the two
// have to move together.
constexpr int text_column = 41;

}  // namespace

// Two positions advance in step: counter is the device address and k the plan step that finds the
// matching buffer byte, so at step k the counter is zone_device_start + k. With a start of 100h
// and 10h steps, a wrong byte at step 5 leaves the loop with counter at 105h, and a clean run ends
// with 110h.
SocketCheck verify_socket(OperationContext& ctx, int socket, OperationObserver& observer) {
  const mapping::SocketAddressPlan plan(ctx.setup);
  SocketCheck check;
  read_power_up(ctx);
  std::uint32_t counter = ctx.setup.zone_device_start;
  const bool page_mode = ctx.setup.device_class == catalogue::kPageMode;
  for (std::uint32_t k = 0; k < plan.steps(); ++k) {
    ctx.safe_point();
    ctx.data_path.latch_address(counter);
    // Asked before the byte is read, so after a stop fail_address names the first address that was
    // not checked.
    if (stop_here(counter, observer)) {
      check.result = 1;
      check.stopped = true;
      break;
    }
    if (page_mode) ctx.card.output_enable_on();
    // The buffer is read first.
    const std::uint8_t expected = ctx.buffer.read_buffer_byte(plan.socket_address(k, socket));
    const std::uint8_t actual = ctx.data_path.read_socket_data(socket);
    if (expected != actual) {
      // The values follow the declaration order of SocketCheck. The two bytes have the same type,
      // so swapping them would compile and report them the wrong way round.
      check = {1, counter, false, expected, actual};
      break;
    }
    if (page_mode) ctx.card.output_enable_off();
    observer.on_progress(counter);
    ++counter;
  }
  // One assignment serves every way out, because counter moves on only at the end of a full pass.
  // With no plan steps it is zone_device_start and result stays 0.
  check.fail_address = counter;
  read_power_down(ctx);
  return check;
}

// Works on device addresses alone, up to and including device_end, and therefore makes no address
// plan. A start beyond device_end examines nothing and gives result 0.
SocketCheck blank_check_socket(OperationContext& ctx, int socket, OperationObserver& observer) {
  SocketCheck check;
  read_power_up(ctx);
  std::uint32_t counter = ctx.setup.zone_device_start;
  // Counted so that a device ending at the top of the address space cannot
  // wrap around.
  for (bool more = counter <= ctx.setup.device_end; more;) {
    ctx.safe_point();
    ctx.data_path.latch_address(counter);
    if (stop_here(counter, observer)) {
      check.result = 1;
      check.stopped = true;
      break;
    }
    const std::uint8_t actual = read_device_byte(ctx, socket);
    if (actual != 0xFF) {
      check = {1, counter, false, 0xFF, actual};
      break;
    }
    observer.on_progress(counter);
    // Decided before the increment: with device_end at FFFFFFFFh the last pass clears more, and
    // counter wrapping to 0 afterwards starts no further pass. A test of counter <= device_end
    // would stay true for ever there.
    more = counter != ctx.setup.device_end;
    ++counter;
  }
  check.fail_address = counter;
  read_power_down(ctx);
  return check;
}

// Unlike verify_socket() this goes on past a wrong byte for as long as on_difference answers true;
// equal bytes never reach the callback. False stands both for a stop by the observer and for a
// refusal by the callback, so the caller has to tell them apart itself.
bool compare_socket(OperationContext& ctx, int socket, OperationObserver& observer,
                    const std::function<bool(const Difference&)>& on_difference) {
  const mapping::SocketAddressPlan plan(ctx.setup);
  read_power_up(ctx);
  std::uint32_t counter = ctx.setup.zone_device_start;
  bool complete = true;
  for (std::uint32_t k = 0; k < plan.steps(); ++k) {
    ctx.safe_point();
    ctx.data_path.latch_address(counter);
    if (stop_here(counter, observer)) {
      complete = false;
      break;
    }
    const std::uint8_t actual = read_device_byte(ctx, socket);
    const std::uint32_t at = plan.socket_address(k, socket);
    const std::uint8_t expected = ctx.buffer.read_buffer_byte(at);
    if (actual != expected && !on_difference({counter, actual, at, expected})) {
      complete = false;
      break;
    }
    ++counter;
  }
  read_power_down(ctx);
  return complete;
}

// Y checks the sockets in use one after another and logs them as one operation, and a failing
// socket does not keep the next from being checked. A digit checks and logs a single socket.
void run_verify(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ScreenObserver observer(ctx, frame);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "   VERIFY with buffer:";
  settings.title_band_right = 66;
  settings.buffer_warning = true;
  settings.prompt = "Ready to verify (Y/1/2/3/4/<CR>)?";
  settings.digits = true;
  settings.echo = true;
  settings.answer_paint = console::Area{12, 40, 23, 79};
  settings.lamp_off_before_run = true;
  settings.clear_for_run = [&con] { con.clear_area(12, text_column, 22, 78); };
  frame.run(settings, [&](std::uint8_t answer) {
    if (answer == 'Y' || answer == 'y') {
      con.clear_area(13, text_column, 22, 78);
      // There are four entries whatever sockets_in_use is, so that count must not exceed 4.
      // Entries past it go to the log with their default values.
      std::array<record::SocketEntry, 4> entries{};
      for (int i = 0; i < ctx.setup.sockets_in_use; ++i) {
        frame.running("Verify all devices now... ");
        const SocketCheck check = verify_socket(ctx, i, observer);
        entries[static_cast<std::size_t>(i)] = check_entry(check);
        frame.steady("Verify all devices now... ");
        con.set_cursor(13 + i, text_column);
        if (check.result != 0) {
          con.con_printf("#%d Verify error at %06lX", i + 1, static_cast<unsigned long>(check.fail_address));
          frame.paint_error(13 + i, 65);
          con.beep_three();
        } else {
          con.con_printf("#%d Verify OK ! ", i + 1);
          con.dos_bell();
        }
      }
      log_operation(ctx, "verify", entries, true);
      return OtherKey::prompt;
    }
    // Whatever is not Y or y is taken for a digit here: '3' gives socket 2, counted from 0, and
    // the messages add the 1 again.
    const int socket = answer - '1';
    frame.running("Verifying device with buffer");
    const SocketCheck check = verify_socket(ctx, socket, observer);
    log_one(ctx, "verify", socket, check, true);
    ctx.setup.last_socket = static_cast<std::int16_t>(socket);
    frame.steady("Verifying device with buffer");
    con.set_cursor(12, text_column);
    if (check.result == 0) {
      con.con_printf("Device #%d is verified OK !  ", socket + 1);
      con.dos_bell();
    } else {
      con.con_printf("Verify error in #%d,at %06lX  ", socket + 1,
                     static_cast<unsigned long>(check.fail_address));
      frame.paint_error(12, 68);
      con.beep_three();
    }
    return OtherKey::prompt;
  });
}

// Compares one device at a time. The window lasts only until the first difference, which clears
// the whole screen for a plain running list.
void run_compare(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ScreenObserver observer(ctx, frame);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "   COMPARE :";
  settings.title_band_right = 56;
  settings.buffer_warning = true;
  settings.prompt = "Ready to compare (Y/1/2/3/4/<CR>)?";
  settings.digits = true;
  settings.echo = true;
  settings.clear_for_run = [&con] { con.clear_area(12, text_column, 16, 78); };
  frame.run(settings, [&](std::uint8_t answer) {
    frame.running("Comparing now... ");
    // Y compares the socket already in last_socket; a digit picks one and stores it there for the
    // next time.
    int socket = ctx.setup.last_socket;
    if (answer != 'Y' && answer != 'y') {
      socket = answer - '1';
      ctx.setup.last_socket = static_cast<std::int16_t>(socket);
      con.set_cursor(13, text_column);
      con.con_printf("( Comparing the device #%d )", socket + 1);
    }
    std::uint32_t differences = 0;
    int column = 0;
    SocketCheck check;
    const bool complete = compare_socket(ctx, socket, observer, [&](const Difference& d) {
      if (differences == 0) {
        // Only the first difference goes to the log, with the buffer's byte as the expected one
        // and the device's byte as the actual one.
        check = {1, d.device_address, false, d.buffer_byte, d.device_byte};
        con.beep_three();
        con.clear_area(console::whole_screen);
        con.fill_attribute(console::whole_screen, console::palette::window);
        con.set_cursor(0, 0);
        con.con_printf("Error at :\n");
        con.con_printf("Press <ESC> to terminate display\n");
        con.con_printf("--------------------------------\n");
      }
      con.con_printf("%06lX:%02hX", static_cast<unsigned long>(d.device_address),
                     static_cast<unsigned short>(d.device_byte));
      con.con_printf(" - (");
      con.con_printf("%06lX:%02hX", static_cast<unsigned long>(d.buffer_address),
                     static_cast<unsigned short>(d.buffer_byte));
      con.con_printf(") , ");
      ctx.delays.delay_10ms();
      ++differences;
      // Three differences go on a line: the third brings column to 3, which ends the line and
      // starts the count again from 0.
      if (++column == 3) {
        con.con_printf("\n");
        column = 0;
      }
      // Keys other than ESC are dropped while the list runs.
      if (con.key_waiting() != 0 && con.get_key() == console::key_esc) return false;
      return true;
    });
    // The callback counts a difference before it can answer false, so an incomplete walk with a
    // count of 0 can only be the observer's stop. A list cut short by ESC keeps result 1 and its
    // first difference instead.
    if (!complete && differences == 0) check.stopped = true;
    log_one(ctx, "compare", socket, check, true);
    // The list has overwritten the window, so this outcome leaves the frame after a key, while the
    // others return to its prompt. The log entry is already written by then and does not depend on
    // that key.
    if (differences > 0) {
      con.con_printf("\n\nPress any key to back to main menu\n");
      con.get_key();
      return OtherKey::leave;
    }
    frame.steady("Comparing now... ");
    con.set_cursor(14, text_column);
    if (!complete) {
      // A compare cut short is no pass.
      con.con_write("Terminated by user");
      con.beep_three();
      return OtherKey::prompt;
    }
    con.con_write("Compare ok");
    ctx.card.pass_lamp_on();
    con.dos_bell();
    return OtherKey::prompt;
  });
}

// The buffer plays no part here, so no buffer_warning is set, and the log functions get false
// where Verify and Compare pass true. last_socket is left alone too.
void run_blank_check(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ScreenObserver observer(ctx, frame);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "   BLANK CHECK device:";
  settings.title_band_right = 66;
  settings.prompt = "Ready to check (Y/1/2/3/4/<CR>)?";
  settings.prompt_note = " Press Y for checking all devices ";
  settings.digits = true;
  settings.echo = true;
  settings.answer_paint = console::Area{12, 40, 23, 79};
  settings.probes_for_every_key = true;
  frame.run(settings, [&](std::uint8_t answer) {
    if (answer == 'Y' || answer == 'y') {
      con.clear_area(13, text_column, 22, 78);
      std::array<record::SocketEntry, 4> entries{};
      for (int i = 0; i < ctx.setup.sockets_in_use; ++i) {
        frame.running("Blank checking all devices now... ");
        const SocketCheck check = blank_check_socket(ctx, i, observer);
        entries[static_cast<std::size_t>(i)] = check_entry(check);
        frame.steady("Blank checking all devices now... ");
        con.set_cursor(13 + i, text_column);
        if (check.result != 0) {
          con.con_printf("#%d Blank check error at %06lX", i + 1,
                         static_cast<unsigned long>(check.fail_address));
          frame.paint_error(13 + i, 70);
          con.beep_three();
        } else {
          con.con_printf("#%d Blank check OK ! ", i + 1);
          con.dos_bell();
        }
      }
      log_operation(ctx, "blank", entries, false);
      return OtherKey::prompt;
    }
    const int socket = answer - '1';
    con.clear_area(12, text_column, 22, 78);
    frame.running("Blank checking now... ");
    con.set_cursor(13, text_column);
    con.con_printf("( Checking the device #%d  )", socket + 1);
    const SocketCheck check = blank_check_socket(ctx, socket, observer);
    log_one(ctx, "blank", socket, check, false);
    frame.steady("Blank checking now... ");
    con.set_cursor(13, text_column);
    if (check.result != 0) {
      con.con_printf("#%d Blank check error at %06lX", socket + 1,
                     static_cast<unsigned long>(check.fail_address));
      frame.paint_error(13, 70);
    } else {
      // The trailing spaces overwrite the line "( Checking the device #1  )" written at the same
      // place: both are 27 characters long.
      con.con_printf("Device #%d is OK !          ", socket + 1);
    }
    con.dos_bell();
    return OtherKey::prompt;
  });
}

}  // namespace kordex::ops
