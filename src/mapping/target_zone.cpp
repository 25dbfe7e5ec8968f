#include "mapping/target_zone.h"

#include <algorithm>
#include <array>

#include "job/hex.h"
#include "mapping/mapping.h"
#include "mapping/zone_sums.h"

namespace kordex::mapping {
namespace {

namespace palette = console::palette;

// The panel: rows 3 to 21 of the right half; socket i's lines at rows 3i + 2
// (its rule), 3i + 3 (start) and 3i + 4 (end), values from column 62.
constexpr int kPanelLeft = 40;
constexpr int kPanelRight = 79;
constexpr int kValueColumn = 62;
// read_line's size: five hexadecimal digits (up to 1 MB - 1) and the end.
constexpr std::size_t kEntrySize = 6;

constexpr const char* kNotEnough = "Buff not enough";
constexpr std::array<const char*, 8> kModeNames = {
    " Normal  ",  " Split 2 ", " Split 4 ", " Divide 2 ",
    " Divide 4 ", "  Even   ", "   Odd   ", " Split 2 A ",
};

std::size_t mode_index(std::int16_t mode) {
  return mode >= 0 && mode < 8 ? static_cast<std::size_t>(mode) : 0;
}

bool leaves_editor(std::uint8_t key) { return key == console::key_cr || key == console::key_lf; }

}  // namespace

void TargetZone::show_target_zone() {
  console_.clear_area(3, kPanelLeft, 24, kPanelRight);
  console_.draw_box(3, kPanelLeft, 17, kPanelRight);
  console_.fill_attribute(0, kPanelLeft, 21, kPanelRight, palette::panel);
  console_.set_cursor(3, 52);
  console_.con_write("TARGET ZONE");
  console_.set_cursor(4, 42);
  console_.con_write(" MODE : ");
  const std::size_t mode = mode_index(setup_.mapping_mode);
  if (mode == 0) {
    console_.print_at(4, 50, kModeNames[mode], palette::panel_text);
  } else {
    console_.print_at(4, 50, kModeNames[mode], palette::panel_mode);
  }
  for (int i = 1; i <= 4; ++i) {
    console_.set_cursor(3 * i + 3, 41);
    console_.con_write("Buffer start addr. : ");
    console_.set_cursor(3 * i + 4, 41);
    console_.con_write("       end   addr. : ");
    console_.set_cursor(3 * i + 2, 41);
    console_.con_printf("---------------- #%d  ----------------", i);
  }
  console_.draw_box(18, kPanelLeft, 21, kPanelRight);
  console_.set_cursor(19, 41);
  console_.con_printf("Device start addr. : %05lX", static_cast<unsigned long>(setup_.zone_device_start));
  console_.set_cursor(20, 41);
  console_.con_printf("       end   addr. : %05lX", static_cast<unsigned long>(setup_.device_end));

  refresh_zone_sums();

  // A line whose address lies above the buffer, or any line while the device
  // itself does not fit, says so; the flag keeps the verdict of the last line,
  // the highest address shown.
  const bool device_short = setup_.device_end > setup_.buffer_end;
  auto fits_else_warn = [&](std::uint32_t address) {
    const bool short_here = device_short || address > setup_.buffer_end;
    setup_.zone_short = short_here ? 1 : 0;
    if (short_here) console_.con_write(kNotEnough);
    return !short_here;
  };
  for (int socket = 0; socket < sockets_shown(setup_.mapping_mode); ++socket) {
    const int i = socket + 1;
    const SocketRange range = socket_range(setup_, socket);
    console_.set_cursor(3 * i + 3, kValueColumn);
    if (fits_else_warn(range.first))
      console_.con_printf("%06lX   ( Sum )", static_cast<unsigned long>(range.first));
    console_.set_cursor(3 * i + 4, kValueColumn);
    if (fits_else_warn(range.last)) {
      const auto sum =
          static_cast<unsigned short>(setup_.zone_sums[static_cast<std::size_t>(socket)] & 0xFFFF);
      console_.con_printf("%06lX    %04hX", static_cast<unsigned long>(range.last), sum);
    }
  }
}

void TargetZone::refresh_zone_sums() {
  console_.hide_cursor();
  console_.print_at(4, 67, "WAIT...", palette::panel_wait);
  if (setup_.zone_sums_stale != 0) console_.flush_screen();  // "WAIT..." is seen during a long sum
  update_zone_sums(setup_, buffer_);
  console_.clear_area(4, 67, 4, 68);
  console_.print_at(4, 67, "       ", palette::panel_text);
  console_.show_cursor();
}

void TargetZone::edit_target_zone() {
  console_.open_window(console::operation_window);
  console_.window_title(console::operation_window, 45, 60, "  TARGET ZONE : ");

  const std::uint32_t limit = zone_address_limit(
      setup_.mapping_mode, catalogue_.device(setup_.manufacturer_index, setup_.device_index).size);

  // One prompt: false when ESC left the editor. Empty input keeps the value.
  auto ask = [&](int row, const char* prompt, std::uint32_t& field) {
    for (;;) {
      console_.clear_area(row, 41, 22, 78);
      console_.set_cursor(row, 41);
      console_.con_write(prompt);
      std::array<char, kEntrySize> text{};
      const int count = console_.read_line(text);
      if (text[0] == static_cast<char>(console::key_esc)) {
        console_.clear_area(console::operation_window);
        console_.fill_attribute(console::operation_window, palette::window_left);
        return false;
      }
      if (count == 0) return true;
      const std::uint32_t value = job::parse_hex32(text.data());
      if (value > limit) continue;
      field = value;
      // The shown sums no longer cover the zone, even if ESC ends the
      // editor before the sums are recomputed.
      setup_.zone_sums_stale = 1;
      return true;
    }
  };

  for (;;) {
    if (!ask(12, "Buffer start addr.: ", setup_.zone_buffer_start)) return;
    if (!ask(13, "Buffer end   addr.: ", setup_.zone_buffer_end)) return;
    if (!ask(14, "Device start addr.: ", setup_.zone_device_start)) return;
    setup_.mark_buffer_changed();
    refresh_zone_sums();
    console_.set_cursor(20, 41);
    console_.con_write("Press any key to continue");
    console_.set_cursor(21, 41);
    console_.con_write("Or press <CR> to back to main menu.");
    if (leaves_editor(console_.get_key())) return;
  }
}

}  // namespace kordex::mapping
