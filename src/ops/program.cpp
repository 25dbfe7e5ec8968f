/*
 * Burns the buffer into the sockets in use, pulsing them together at one device address after
 * another, and runs the screen sequences around that. program_core holds the algorithm and reports
 * through the observer it is given; programming_run adds the COUNTER box, and the two menu
 * functions hand their work to the frame as a callback. The data path's run state is what they
 * share: program_core sets and clears its active flags, and the menu functions read them
 * afterwards to decide what to report and verify. Auto puts a blank check in front and carries one
 * set of record entries through its three stages.
 */
#include "ops/program.h"

#include <algorithm>

#include "catalogue/catalogue.h"
#include "ops/device_reads.h"
#include "ops/frame.h"
#include "ops/operation_log.h"
#include "ops/screen_observer.h"
#include "ops/verify.h"

namespace kordex::ops {
namespace {

constexpr int text_column = 41;
// A socket that does not read back right within these tries is counted under max_tries + 1, so 51
// in the pulse counts stands for a failure and not for a 51st pulse.
constexpr int max_tries = 50;

bool any(const std::array<std::uint8_t, 4>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](std::uint8_t f) { return f != 0; });
}

// The timer-tick handler of a run, from installing it to restoring the
// vector found at start-up, whatever way the run ends.
class TickHandlerInstalled {
 public:
  // An empty handler leaves the current one in place, but restore() still sets the saved vector at
  // the end.
  TickHandlerInstalled(OperationContext& ctx, host::TickHandler handler) : ctx_(ctx) {
    if (handler) ctx_.host.ticks.set_tick_handler(std::move(handler));
    installed_ = true;
  }
  ~TickHandlerInstalled() { restore(); }
  TickHandlerInstalled(const TickHandlerInstalled&) = delete;
  TickHandlerInstalled& operator=(const TickHandlerInstalled&) = delete;
  // Takes effect once: program_core calls it before powering the card down, and the destructor
  // then finds nothing to do. If the run is left by an exception, the destructor does the work
  // instead. The handler refers to the address inside the run's data, so it has to be gone before
  // that data is.
  void restore() {
    if (!installed_) return;
    ctx_.host.ticks.set_tick_handler(ctx_.setup.saved_tick_vector);
    installed_ = false;
  }

 private:
  OperationContext& ctx_;
  bool installed_ = false;
};

// The programming run's observer on the screen: the rejection line, the
// screen shown between addresses, ESC, and the address in the COUNTER on
// every timer tick.
class ProgramObserver final : public ScreenObserver {
 public:
  ProgramObserver(OperationContext& ctx, OperationFrame& frame)
      : ScreenObserver(ctx, frame, "Device #%d,programmed error at %06lX") {}
  // The returned handler keeps references to the screen and to the caller's address, so both must
  // outlive it. Holding the variable and not its value is what lets the display follow the run
  // without a call from the loop.
  host::TickHandler address_display(const std::uint32_t& address) override {
    host::TextScreen& screen = ctx_.host.screen;
    return [&screen, &address] {
      // Five digits, bits 19 to 0, into the character cells of row 22,
      // columns 73 to 77; the attributes stay, nothing is flushed.
      static constexpr char digits[] = "0123456789ABCDEF";
      for (int i = 0; i < 5; ++i) {
        // The highest digit comes first: for 1A2B3h the shifts by 16, 12, 8, 4 and 0 give 1, A, 2,
        // B and 3. Column 72, where the six-digit print of programming_run begins, is left alone.
        const unsigned nibble = (address >> (16 - 4 * i)) & 0xFU;
        screen.at(22, 73 + i).ch = static_cast<std::uint8_t>(digits[nibble]);
      }
    };
  }
};

// A socket's line after its verification at row 13 + s: the error painted
// red up to `paint_right`, with three beeps; or OK with one.
void verify_line(OperationContext& ctx, OperationFrame& frame, int s, const SocketCheck& check,
                 int paint_right) {
  console::Console& con = ctx.console;
  con.set_cursor(13 + s, text_column);
  if (check.result != 0) {
    con.con_printf("#%d Verify error at %06lX ", s + 1, static_cast<unsigned long>(check.fail_address));
    frame.paint_error(13 + s, paint_right);
    con.beep_three();
  } else {
    con.con_printf("#%d Verify OK ! ", s + 1);
    con.dos_bell();
  }
}

// Program's part shared with Auto: the COUNTER box, the run, and the
// COUNTER's last value.
ProgramRun programming_run(OperationContext& ctx, OperationObserver& observer) {
  console::Console& con = ctx.console;
  con.fill_attribute(20, 69, 23, 79, look::counter_box);
  con.draw_box(20, 69, 23, 79);
  con.set_cursor(21, 71);
  con.con_write("COUNTER");
  // Shown before the run starts, since the tick handler writes its digits into this box and
  // flushes nothing itself.
  con.flush_screen();
  const ProgramRun run = program_core(ctx, observer);
  // The tick handler is out by now, so this print stays. It replaces whatever address the last
  // tick happened to leave.
  con.set_cursor(22, 72);
  con.con_printf("%06lX", static_cast<unsigned long>(final_counter(run)));
  return run;
}

}  // namespace

// At each step of the plan, pulses and verifies until the sockets still in the run read back
// right, adds the overprogramming and moves on; a socket that does not come right in 50 tries is
// taken out and the rest continue. The device address advances in `data`, while the plan's base
// for the step leads to the sockets' bytes in the buffer.
ProgramRun program_core(OperationContext& ctx, OperationObserver& observer, const IdentityCheck& identity) {
  job::SetupState& setup = ctx.setup;
  hw::Card& card = ctx.card;
  hw::DataPath& path = ctx.data_path;
  const mapping::SocketAddressPlan plan(setup);
  ProgramRun run;
  RunData& data = run.data;
  const bool page_mode = setup.device_class == catalogue::kPageMode;
  const bool flash = setup.device_class == catalogue::kEeprom;
  const auto in_use = static_cast<std::size_t>(setup.sockets_in_use);

  card.power_up_for_writing();
  if (path.holds_chip_enable_while_programming()) card.chip_enable_on();
  data.current_device_address = setup.zone_device_start;
  hw::SocketRunState& state = path.run_state;
  // Wipes what an earlier run or check left in the run state. Every socket in use starts active,
  // even one that failed Auto's blank check. This has to come before check_identity, as setting
  // the flags after it would bring refused sockets back.
  state.socket_mismatch = {};
  data.known_failures = {};
  state.socket_active = {};
  for (std::size_t s = 0; s < in_use; ++s) state.socket_active[s] = 1;
  path.reset_masks();
  const bool some_left = check_identity(ctx, observer, identity, run.result);
  // Declared after `run`, so that it is destroyed before the address it displays.
  TickHandlerInstalled tick(ctx, observer.address_display(data.current_device_address));

  for (std::uint32_t k = 0; some_left && k < plan.steps(); ++k) {
    ctx.safe_point();
    run.worked = true;
    const std::uint32_t b = plan.base(k);
    data.fail_address = data.current_device_address;
    if (page_mode) card.chip_enable_on();
    path.latch_address(data.current_device_address);
    // The page byte went into every latch: those of the sockets out of the
    // run give FFh again, so that the pulses program nothing there.
    if (page_mode) path.refill_masked_out_latches();
    if (page_mode) card.chip_enable_off();
    // ESC is asked for at multiples of 256, before any pulse at that address: a zone starting at
    // 000080h gets its first check at 000100h. The assignment also drops a 1 left by an earlier
    // rejection, which itself stays in the sockets' results.
    if ((data.current_device_address & 0xFFU) == 0) {
      run.outcome = observer.should_stop() ? 1 : 0;
      if (run.outcome == 1) {
        // With no socket active, the menu functions skip the OK lines and the verification.
        state.socket_active = {};
        run.result.stopped = true;
        break;
      }
    }
    int good_after = 0;
    // Each socket's cell counted by the pulse after which it read back right.
    std::array<bool, 4> counted{};
    // The slowest socket sets the number of tries: if one reads back right after pulse 2 and
    // another after pulse 5, the loop ends with good_after at 5, while their pulse counts get 2
    // and 5.
    for (int t = 1; t <= max_tries && good_after == 0; ++t) {
      if (flash) path.program_setup_command();
      path.load_socket_data(b);
      path.program_pulse();
      ++run.result.pulses;
      if (flash) path.program_verify_command();
      path.verify_sockets(b);
      for (std::size_t s = 0; s < in_use; ++s) {
        if (counted[s] || state.socket_active[s] == 0 || state.socket_mismatch[s] != 0) continue;
        run.result.sockets[s].pulses.count(t);
        counted[s] = true;
      }
      // Compared with the known failures and not with zero, so that a mismatch flag left by a
      // rejected socket does not cost the others 50 pulses at each later address.
      if (state.socket_mismatch == data.known_failures) good_after = t;
    }
    for (std::size_t s = 0; s < in_use; ++s) {
      if (!counted[s] && state.socket_active[s] != 0) run.result.sockets[s].pulses.count(max_tries + 1);
    }
    if (good_after != 0) {
      // A verification has come in between, so the data is loaded again before the extra pulses.
      // Those are based on the slowest socket's count.
      path.load_socket_data(b);
      path.overprogram(good_after);
    } else {
      for (std::size_t s = 0; s < in_use; ++s) {
        // Sockets rejected at an earlier address are passed over, so their first failing address
        // and bytes are not overwritten.
        if (state.socket_mismatch[s] == 0 || state.socket_active[s] == 0) continue;
        path.mask_out_socket(static_cast<int>(s));
        const std::uint8_t expected = ctx.buffer.read_buffer_byte(b + setup.socket_offset[s]);
        run.result.sockets[s].first_failing_address = data.fail_address;
        run.result.sockets[s].expected = expected;
        run.result.sockets[s].actual = state.last_read[s];
        observer.on_reject(static_cast<int>(s), data.fail_address, expected, state.last_read[s]);
      }
      run.outcome = 1;
      if (!any(state.socket_active)) break;  // every socket has failed: the address stays
      // Without this the comparison at the next address would still see the new mismatch as
      // unexpected, and the tries there could not end early.
      data.known_failures = state.socket_mismatch;
    }
    observer.on_progress(data.current_device_address);
    ++data.current_device_address;
  }
  tick.restore();
  // After a full run the address is one past the end and is stepped back: a zone ending at 0000FFh
  // leaves 000100h and gives 0000FFh. A run broken off by ESC or by the loss of its last socket
  // did not step on, so its address is taken as it is.
  data.fail_address = data.current_device_address - (run.outcome == 0 ? 1U : 0U);
  card.chip_enable_off();
  card.power_down_after_writing();
  run.result.take_sockets(state, static_cast<int>(in_use));
  return run;
}

// A run without a step leaves the address before the zone, FFFFFFFFh for a zone starting at 0, so
// `worked` is looked at first.
std::uint32_t final_counter(const ProgramRun& run) { return run.worked ? run.data.fail_address : 0; }

// The entries are taken from the run's outcome and then updated by the verification, so the one
// record written at the end covers both stages. Unlike Auto, this verifies just the sockets that
// are still active.
void run_program(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ProgramObserver observer(ctx, frame);
  ScreenObserver checking(ctx, frame);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "   PROGRAM :";
  settings.title_band_right = 56;
  settings.counter_box = true;
  settings.buffer_warning = true;
  settings.prompt = "Ready to program (Y/<CR>)?";
  settings.answer_paint = console::Area{12, 40, 19, 79};
  settings.clear_for_run = [&con] {
    con.clear_area(12, text_column, 19, 78);
    con.fill_attribute(14, 46, 17, 70, console::palette::window);
    con.fill_attribute(12, text_column, 12, 78, console::palette::window);
  };
  frame.run(settings, [&](std::uint8_t) {
    frame.running("Programming now... ");
    const ProgramRun run = programming_run(ctx, observer);
    frame.steady("Programming now... ");
    std::array<record::SocketEntry, 4> entries = outcome_entries(run.result, true);
    const hw::SocketRunState& state = ctx.data_path.run_state;
    const int in_use = ctx.setup.sockets_in_use;
    for (int s = 0; s < in_use; ++s) {
      if (state.socket_active[static_cast<std::size_t>(s)] == 0) continue;
      con.set_cursor(13 + s, text_column);
      con.con_printf("#%d Program OK ! ", s + 1);
      con.dos_bell();
    }
    // No active socket means either a stop or the rejection of the last one, and the mismatch
    // flags tell these apart. After ESC with a socket already rejected, neither branch runs.
    if (any(state.socket_active)) {
      con.clear_area(12, text_column, 12, 78);
      frame.running("Verifying now... ");
      for (int s = 0; s < in_use; ++s) {
        if (state.socket_active[static_cast<std::size_t>(s)] == 0) continue;
        const SocketCheck check = verify_socket(ctx, s, checking);
        verify_line(ctx, frame, s, check, 66);
        record_check(entries[static_cast<std::size_t>(s)], check);
      }
      frame.steady("Verifying now...        ");
    } else if (!any(state.socket_mismatch)) {
      // Stopped with ESC before any socket failed.
      con.clear_area(12, text_column, 19, 78);
      con.fill_attribute(12, text_column, 19, 78, console::palette::window);
      con.set_cursor(12, text_column);
      con.con_write("Terminated by user");
      con.beep_three();
    }
    log_operation(ctx, "program", entries, true);
    return OtherKey::prompt;
  });
}

// Leaves early, with the record written, when the blank check is stopped, when no socket is blank,
// or when programming leaves no socket active.
void run_auto(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ProgramObserver observer(ctx, frame);
  ScreenObserver checking(ctx, frame);
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = " AUTO : ";
  settings.title_band_right = 52;
  settings.buffer_warning = true;
  settings.prompt = "Ready to start (Y/<CR>)?";
  settings.answer_paint = console::Area{12, text_column, 23, 79};
  // `settings` and `frame` are captured by reference, so both must live until frame.run returns.
  settings.clear_for_run = [&] {
    con.clear_area(12, text_column, 22, 78);
    con.draw_box(10, 40, 23, 79);
    frame.draw_title(settings);
  };
  frame.run(settings, [&](std::uint8_t) {
    hw::SocketRunState& state = ctx.data_path.run_state;
    const int in_use = ctx.setup.sockets_in_use;
    bool stopped = false;
    bool all_failed = true;
    std::array<record::SocketEntry, 4> entries{};
    // Marked before the checks start, so that a socket not reached because of a stop is still
    // recorded as in use.
    for (int s = 0; s < in_use; ++s) entries[static_cast<std::size_t>(s)].in_use = true;
    for (int s = 0; s < in_use && !stopped; ++s) {
      frame.running("Blank checking all devices now... ");
      const SocketCheck check = blank_check_socket(ctx, s, checking);
      record_check(entries[static_cast<std::size_t>(s)], check);
      state.socket_mismatch[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(check.result);
      frame.steady("Blank checking all devices now... ");
      con.set_cursor(13 + s, text_column);
      if (check.result != 0) {
        con.con_printf("#%d Blank check error at %06lX", s + 1,
                       static_cast<unsigned long>(check.fail_address));
        frame.paint_error(13 + s, 77);
        con.beep_three();
      } else {
        con.con_printf("#%d Blank check OK ! ", s + 1);
        con.dos_bell();
        all_failed = false;
      }
      // The operator stopped it: nothing is programmed.
      stopped = check.stopped;
    }
    // One blank socket is enough to go on, and the run then takes in the sockets that failed the
    // check as well.
    if (stopped || all_failed) {
      log_operation(ctx, "auto", entries, true);
      return OtherKey::prompt;
    }

    con.clear_area(12, text_column, 16, 78);
    con.fill_attribute(12, text_column, 16, 78, console::palette::window);
    frame.running("Programming now...     ");
    const ProgramRun run = programming_run(ctx, observer);
    frame.steady("Programming now...     ");
    const std::array<record::SocketEntry, 4> programmed = outcome_entries(run.result, true);
    for (std::size_t s = 0; s < entries.size(); ++s) {
      // A socket that passed the blank check takes over the programming entry whole. One that
      // failed keeps that failure as its result and gains the pulse counts, since it went through
      // the run with the others.
      if (entries[s].result == record::SocketResult::passed) {
        entries[s] = programmed[s];
      } else {
        entries[s].pulses = programmed[s].pulses;
      }
    }
    for (int s = 0; s < in_use; ++s) {
      if (state.socket_active[static_cast<std::size_t>(s)] == 0) continue;
      con.set_cursor(13 + s, text_column);
      con.con_printf("#%d Program OK ! ", s + 1);
    }
    con.beep_three();
    if (!any(state.socket_active)) {
      log_operation(ctx, "auto", entries, true);
      return OtherKey::prompt;
    }

    con.clear_area(12, text_column, 12, 78);
    frame.running("Verifying now... ");
    // Every socket in use, those rejected while programming too.
    for (int s = 0; s < in_use; ++s) {
      const SocketCheck check = verify_socket(ctx, s, checking);
      state.socket_mismatch[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(check.result);
      verify_line(ctx, frame, s, check, 77);
      // A socket that failed earlier keeps its earlier failure in the record, although its screen
      // line and mismatch flag now show the verification.
      record_check(entries[static_cast<std::size_t>(s)], check);
    }
    frame.steady("Verifying now... ");
    log_operation(ctx, "auto", entries, true);
    return OtherKey::prompt;
  });
}

}  // namespace kordex::ops
