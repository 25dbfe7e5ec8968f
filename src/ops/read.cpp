/*
 * Reads devices through the data path: one socket into the buffer, the data groups together into
 * the buffer, or one socket as a hex dump on the screen. The two functions that fill the buffer
 * power the card up, walk the device addresses and power it down again, also when the observer
 * stops them, and report whether they got to the end. The menu functions wrap this in a frame and
 * record the outcome in the operation log. The dump has its own loop and does not write to the
 * buffer.
 */
#include "ops/read.h"

#include <array>

#include "mapping/target_zone.h"
#include "ops/device_reads.h"
#include "ops/frame.h"
#include "ops/operation_log.h"
#include "ops/screen_observer.h"

namespace kordex::ops {
namespace {

constexpr int text_column = 41;

// Shuffle read's own COUNTER: the address every 256 addresses.
class ShuffleObserver final : public ScreenObserver {
 public:
  using ScreenObserver::ScreenObserver;
  // Addresses such as 000000h, 000100h and 000200h are printed and those in between are passed
  // over. run_shuffle_read puts the final address in the same place at the end.
  void on_progress(std::uint32_t device_address) override {
    if ((device_address & 0xFFU) != 0) return;
    ctx_.console.set_cursor(22, 72);
    ctx_.console.con_printf("%06lX", static_cast<unsigned long>(device_address));
    ctx_.console.show_progress();
  }
};

}  // namespace

// Two addresses advance side by side, from the zone's device start and from its buffer start: with
// starts of 000000h and 000100h, device byte 000005h lands at buffer address 000105h. Returns
// false when the observer stopped it; the bytes read until then have already been written. A zone
// whose start is above its end reads nothing and counts as complete.
bool read_socket_to_buffer(OperationContext& ctx, int socket, OperationObserver& observer) {
  const job::SetupState& setup = ctx.setup;
  read_power_up(ctx);
  std::uint32_t counter = setup.zone_device_start;
  bool complete = true;
  // Counted so that a zone ending at the top of the address space cannot
  // wrap around.
  if (setup.zone_buffer_start <= setup.zone_buffer_end) {
    // The end is tested after the byte is stored and before the increment, so the last address is
    // included and a zone ending at FFFFFFFFh still stops. A condition of `b <= end` would hold
    // forever there.
    for (std::uint32_t b = setup.zone_buffer_start;; ++b, ++counter) {
      ctx.safe_point();
      ctx.data_path.latch_address(counter);
      // Asked before the read, so nothing is written for the address at which the read stops.
      if (stop_here(counter, observer)) {
        complete = false;
        break;
      }
      ctx.buffer.write_buffer_byte(b, read_device_byte(ctx, socket));
      observer.on_progress(counter);
      if (b == setup.zone_buffer_end) break;
    }
  }
  read_power_down(ctx);
  return complete;
}

// One latched device address serves a whole step: each data group is read at it, and the plan
// gives the buffer address for step k and group g. The counter in the result is the address after
// the last one read, also after a stop.
ShuffleResult shuffle_read(OperationContext& ctx, OperationObserver& observer) {
  const job::SetupState& setup = ctx.setup;
  const mapping::SocketAddressPlan plan(setup);
  const bool page_mode = setup.device_class == catalogue::kPageMode;
  ShuffleResult result;
  read_power_up(ctx);
  std::uint32_t counter = setup.zone_device_start;
  for (std::uint32_t k = 0; k < plan.steps(); ++k) {
    ctx.safe_point();
    ctx.data_path.latch_address(counter);
    if (stop_here(counter, observer)) {
      result.complete = false;
      break;
    }
    observer.on_progress(counter);
    // In page mode the outputs are enabled just around the group reads and are off again before
    // the next address is latched.
    if (page_mode) ctx.card.output_enable_on();
    for (int g = 0; g < setup.data_groups; ++g) {
      ctx.buffer.write_buffer_byte(plan.socket_address(k, g), ctx.data_path.read_socket_data(g));
    }
    if (page_mode) ctx.card.output_enable_off();
    ++counter;
  }
  result.counter = counter;
  // The file holds what was read at once.
  if (setup.buffer_structure >= 1 && setup.buffer_structure <= 4) ctx.buffer.flush_cache_pages();
  read_power_down(ctx);
  return result;
}

// Rounds the start down to a multiple of 16, counts in lines of 16 bytes and divides by the
// stride, which must not be 0. For 000105h to 000123h the start becomes 000100h and 35 / 16 gives
// 2, so there are 3 lines with stride 1 and 2 lines with stride 2. A start above the end is caught
// first, because the unsigned subtraction could wrap.
std::uint32_t display_line_count(const job::SetupState& setup) {
  if (setup.zone_buffer_start > setup.zone_buffer_end) return 0;
  const std::uint32_t from = setup.zone_buffer_start / 16 * 16;
  return (setup.zone_buffer_end - from) / 16 / static_cast<std::uint32_t>(setup.buffer_stride) + 1;
}

void run_read(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ScreenObserver observer(ctx, frame);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "   READ to buffer:";
  settings.title_band_right = 62;
  settings.buffer_warning = true;
  settings.prompt = "Ready to read (Y/1/2/3/4/<CR>)?";
  settings.digits = true;
  settings.echo = true;
  settings.other_key = OtherKey::window;
  settings.lamp_off_before_run = true;
  settings.clear_for_run = [&con] { con.clear_area(12, text_column, 16, 78); };
  frame.run(settings, [&](std::uint8_t answer) {
    if (answer != 'Y' && answer != 'y') {
      // A digit changes the setup's socket for good, so a later Y reads the same one again: '3'
      // stores 2.
      ctx.setup.last_socket = static_cast<std::int16_t>(answer - '1');
      con.set_cursor(13, text_column);
      con.con_printf("Reading the device %d ", answer - '0');
    }
    frame.running("Reading now... ");
    const bool complete = read_socket_to_buffer(ctx, ctx.setup.last_socket, observer);
    log_read(ctx, "read", ctx.setup.last_socket, complete);
    frame.steady("Reading now... ");
    con.set_cursor(13, text_column);
    con.con_printf("#%d read OK !           ", ctx.setup.last_socket + 1);
    // A read cut short is no pass.
    if (complete) ctx.card.pass_lamp_on();
    con.dos_bell();
    mapping::TargetZone(ctx.setup, ctx.buffer, ctx.console, ctx.catalogue).show_target_zone();
    return OtherKey::window;
  });
}

void run_display(OperationContext& ctx) {
  OperationFrame frame(ctx);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "   Display :";
  settings.title_band_right = 56;
  settings.buffer_warning = true;
  settings.prompt = "Ready to Display (Y/1/2/3/4/<CR>) ? ";
  settings.digits = true;
  settings.echo = true;
  settings.other_key = OtherKey::leave;
  settings.probe_messages = ProbeMessages::whole_screen;
  settings.clear_for_run = [&con] {
    con.clear_area(12, text_column, 16, 78);
    con.clear_area(console::whole_screen);
    con.fill_attribute(console::whole_screen, console::palette::window);
  };
  frame.run(settings, [&](std::uint8_t answer) {
    const job::SetupState& setup = ctx.setup;
    // Unlike in Read, a digit picks the socket for this dump and leaves last_socket as it was.
    const int socket = answer == 'Y' || answer == 'y' ? setup.last_socket : answer - '1';
    con.set_cursor(0, 0);
    con.con_printf("Press <ESC> to stop displaying device #%d \n", socket + 1);
    ctx.delays.delay_ms(2000);
    const std::uint32_t lines = display_line_count(setup);
    // The number of lines comes from the buffer zone, but the dump begins at the device start as
    // it stands, without rounding to 16. line_address is what gets printed and counter is what
    // gets latched; both gain 16 a line, so they agree whenever a line begins.
    std::uint32_t line_address = setup.zone_device_start;
    std::uint32_t counter = setup.zone_device_start;
    read_power_up(ctx);
    bool complete = true;
    for (std::uint32_t line = 0; line < lines; ++line) {
      ctx.safe_point();
      con.con_printf("\n%06lX  ", static_cast<unsigned long>(line_address));
      std::array<std::uint8_t, 16> bytes{};
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        ctx.data_path.latch_address(counter);
        bytes[i] = read_device_byte(ctx, socket);
        con.con_printf("%02hX ", static_cast<unsigned short>(bytes[i]));
        if (i == 7) con.con_printf("--");
        ++counter;
      }
      // Bytes outside 20h to 7Eh become dots, so that control codes such as 0Ah from the device do
      // not reach the console.
      for (const std::uint8_t byte : bytes) con.con_putc(byte < 0x20 || byte > 0x7E ? '.' : byte);
      line_address += 16;
      // Keys other than ESC are dropped while the dump runs.
      if (con.key_waiting() != 0 && con.get_key() == console::key_esc) {
        // The keyboard is looked at after a finished line, so the dump never stops in the middle
        // of one.
        complete = false;
        break;
      }
      ctx.delays.delay_10ms();
    }
    // Comes before the wait for a key, so the read power is not held on while the operator studies
    // the dump.
    read_power_down(ctx);
    log_read(ctx, "display", socket, complete);
    con.con_printf("\nPress any key to continue");
    con.get_key();
    return OtherKey::leave;
  });
}

void run_shuffle_read(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ShuffleObserver observer(ctx, frame);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "  Shuffle Read  : ";
  settings.title_by_print_at = true;
  settings.counter_box = true;
  settings.prompt = "Ready to shuffle (Y/CR)? ";
  settings.echo = true;
  settings.probes_for_every_key = true;
  settings.clear_for_run = [&con] { con.clear_area(13, text_column, 16, 78); };
  frame.run(settings, [&](std::uint8_t) {
    frame.running("Shuffling now... ");
    const ShuffleResult result = shuffle_read(ctx, observer);
    // The sockets are read together in the same steps, so they share one result, passed or
    // stopped.
    std::array<record::SocketEntry, 4> entries{};
    for (int s = 0; s < ctx.setup.sockets_in_use; ++s) {
      entries[static_cast<std::size_t>(s)] =
          socket_entry(result.complete ? record::SocketResult::passed : record::SocketResult::stopped);
    }
    log_operation(ctx, "shuffle read", entries, false);
    con.set_cursor(22, 72);
    // Steps back from the address after the last one read: a shuffle over 000000h to 0000FFh ends
    // with 000100h and shows 0000FF. A counter of 0 is shown as it is, since one less would wrap
    // around.
    con.con_printf("%06lX", static_cast<unsigned long>(result.counter == 0 ? 0 : result.counter - 1));
    frame.steady("Shuffling now... ");
    con.set_cursor(13, text_column);
    con.con_write("read OK !");
    con.dos_bell();
    return OtherKey::prompt;
  });
}

}  // namespace kordex::ops
