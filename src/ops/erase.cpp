/*
 * Erases the devices in the sockets together and walks their addresses until each reads FFh or is
 * rejected. run_erase puts the operation frame around erase_core, which powers the card up, may
 * refuse sockets by identity, then alternates one pulse with a check that resumes at the failing
 * address. The sockets' state lives in the data path's run_state, shared by the core, the identity
 * check and the closing screen lines, so those lines must be written before another run resets it.
 */
#include "ops/erase.h"

#include <algorithm>

#include "ops/device_reads.h"
#include "ops/frame.h"
#include "ops/operation_log.h"
#include "ops/screen_observer.h"

namespace kordex::ops {
namespace {

constexpr int text_column = 41;

}  // namespace

std::optional<std::uint32_t> erase_walk_end(const job::SetupState& setup) {
  // The zone's length from its device start, as the buffer zone gives it;
  // in the stride-2 and stride-4 modes that would run past the device.
  if (setup.zone_buffer_start > setup.zone_buffer_end || setup.zone_device_start > setup.device_end) {
    return std::nullopt;
  }
  // The sum is taken in 64 bits so that it cannot wrap before the cap. A device start of 1000h
  // with the buffer zone 0 to 1FFFFh gives 20FFFh, which a device_end of 1FFFFh cuts to 1FFFFh.
  const std::uint64_t end =
      std::uint64_t{setup.zone_device_start} + (setup.zone_buffer_end - setup.zone_buffer_start);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, setup.device_end));
}

EraseRun erase_core(OperationContext& ctx, OperationObserver& observer, const IdentityCheck& identity) {
  hw::Card& card = ctx.card;
  hw::DataPath& path = ctx.data_path;
  const auto in_use = static_cast<std::size_t>(ctx.setup.sockets_in_use);
  EraseRun run;
  RunData& data = run.data;
  hw::SocketRunState& state = path.run_state;

  card.power_up_for_writing();
  // States and masks are reset before the identity check, since that check takes refused sockets
  // out and a later reset would put them back.
  state.socket_active = {1, 1, 1, 1};
  state.socket_mismatch = {};
  data.known_failures = {};
  path.reset_masks();
  const bool some_left = check_identity(ctx, observer, identity, run.result);

  const std::optional<std::uint32_t> last = erase_walk_end(ctx.setup);
  std::uint32_t d = ctx.setup.zone_device_start;
  bool complete = !last.has_value() || !some_left;
  // Counts the failed checks since an address last passed. From 1000 on the pulses use the second
  // phase, and at 2000 the failing sockets are rejected before another pulse is given.
  int tries = 0;
  while (!complete) {
    if (tries == erase_reject_after) {
      for (std::size_t s = 0; s < in_use; ++s) {
        if (state.socket_mismatch[s] == 0 || state.socket_active[s] == 0) continue;
        path.mask_out_socket(static_cast<int>(s));
        run.result.sockets[s].first_failing_address = data.fail_address;
        run.result.sockets[s].expected = 0xFF;
        run.result.sockets[s].actual = state.last_read[s];
        observer.on_reject(static_cast<int>(s), data.fail_address, 0xFF, state.last_read[s]);
      }
      if (std::none_of(state.socket_active.begin(), state.socket_active.end(),
                       [](std::uint8_t a) { return a != 0; })) {
        break;
      }
      // The mismatches just rejected become the known state, so the check below stops only when
      // the failures differ from them. The other sockets go on at the same address with a fresh
      // count.
      data.known_failures = state.socket_mismatch;
      tries = 0;
    }
    // One erase pulse: the command twice, and its 10 ms.
    const bool second_phase = tries >= erase_second_phase_after;
    path.erase_command(second_phase);
    path.erase_command(second_phase);
    ctx.delays.delay_10ms();
    ++run.result.pulses;
    ctx.safe_point();
    // The check, from the address that failed last, until an address
    // fails again (another pulse), the walk ends, or the operator stops it.
    for (;;) {
      if (stop_here(d, observer)) {
        // Clearing the active flags keeps a stopped run from counting as passed, because
        // take_sockets and the OK lines go by them.
        state.socket_active = {};
        run.result.stopped = true;
        complete = true;
        break;
      }
      data.fail_address = d;
      data.current_device_address = d;
      path.latch_address(d);
      path.erase_verify_command();
      path.erase_verify_sockets();
      if (state.socket_mismatch != data.known_failures) {
        ++tries;
        break;
      }
      observer.on_progress(d);
      tries = 0;
      if (d == *last) {
        complete = true;
        break;
      }
      ++d;
      ctx.safe_point();
    }
  }
  card.power_down_after_writing();
  run.result.take_sockets(state, static_cast<int>(in_use));
  return run;
}

void run_erase(OperationContext& ctx) {
  OperationFrame frame(ctx);
  ScreenObserver observer(ctx, frame, "Device #%d,erase error at %06lX ");
  console::Console& con = ctx.console;
  FrameSettings settings;
  settings.title = "   ERASE :";
  settings.title_band_right = 56;
  settings.prompt = "Ready to erase (Y/<CR>)?";
  settings.answer_paint = console::Area{12, 40, 23, 79};
  settings.clear_for_run = [&con] {
    con.clear_area(12, text_column, 22, 78);
    con.fill_attribute(14, 46, 17, 70, console::palette::window);
    con.fill_attribute(12, text_column, 12, 78, console::palette::window);
  };
  frame.run(settings, [&](std::uint8_t) {
    frame.running("Erase now... ");
    const EraseRun run = erase_core(ctx, observer);
    // The entry carries neither pulse counts nor a buffer digest, since erasing takes nothing from
    // the buffer.
    log_operation(ctx, "erase", outcome_entries(run.result, false), false);
    frame.steady("Erase now... ");
    const hw::SocketRunState& state = ctx.data_path.run_state;
    for (int s = 0; s < ctx.setup.sockets_in_use; ++s) {
      if (state.socket_active[static_cast<std::size_t>(s)] == 0) continue;
      con.set_cursor(13 + s, text_column);
      con.con_printf(" #%d Erase OK ! ", s + 1);
      con.dos_bell();
    }
    return OtherKey::prompt;
  });
}

}  // namespace kordex::ops
