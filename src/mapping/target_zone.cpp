#include "mapping/target_zone.h"

#include <algorithm>
#include <array>

#include "console/hex.h"

namespace kordex::mapping {
namespace {

// The panel: rows 3 to 21 of the right half; socket i's lines at rows 3i + 2
// (its rule), 3i + 3 (start) and 3i + 4 (end), values from column 62.
constexpr int kPanelLeft = 40;
constexpr int kPanelRight = 79;
constexpr int kValueColumn = 62;
constexpr std::uint8_t kPanelColour = 0x1F;
constexpr std::uint8_t kNormalColour = 0x1F;
constexpr std::uint8_t kNormalMono = 0x07;
constexpr std::uint8_t kModeColour = 0x3F;
constexpr std::uint8_t kModeMono = 0xF0;
constexpr std::uint8_t kWaitColour = 0x9F;
constexpr std::uint8_t kWaitMono = 0x87;

// The editor's operation window: rows 10 to 23, columns 40 to 79.
constexpr int kWindowTop = 10;
constexpr int kWindowBottom = 23;
constexpr std::uint8_t kWindowColour = 0x3F;
constexpr std::uint8_t kTitleColour = 0x1F;
constexpr std::uint8_t kEscapedColour = 0x7F;
// read_line's size: five hexadecimal digits (up to 1 MB - 1) and the end.
constexpr std::size_t kEntrySize = 6;

constexpr const char* kNotEnough = "Buff not enough";
constexpr std::array<const char*, 8> kModeNames = {
    " Normal  ",  " Split 2 ", " Split 4 ", " Divide 2 ",
    " Divide 4 ", "  Even   ", "   Odd   ", " Split 2 A ",
};

// clang-format off
// Each socket's range in the panel and in the sums is the zone moved up by
// this many device sizes.
constexpr std::array<std::array<std::uint32_t, 4>, 8> kRangeShift = {{
    {0, 0, 0, 0},  // Normal
    {0, 0, 0, 0},  // Split 2
    {0, 0, 0, 0},  // Split 4
    {0, 1, 0, 1},  // Divide 2
    {0, 1, 2, 3},  // Divide 4
    {0, 0, 0, 0},  // Even
    {0, 0, 0, 0},  // Odd
    {0, 0, 2, 2},  // HI-LO Bank Split 2 A
}};
// clang-format on

std::size_t mode_index(std::int16_t mode) {
  return mode >= 0 && mode < 8 ? static_cast<std::size_t>(mode) : 0;
}

struct Range {
  std::uint32_t first;
  std::uint32_t last;
};

Range socket_range(const app::SetupState& setup, int socket) {
  const std::uint32_t size = setup.device_end + 1;  // S
  const std::uint32_t shift =
      kRangeShift[mode_index(setup.mapping_mode)][static_cast<std::size_t>(socket)] * size;
  return {setup.zone_buffer_start + shift, setup.zone_buffer_end + shift};
}

// Split 2 and Divide 2 use two sockets only, and the panel shows those two.
int sockets_shown(std::int16_t mode) { return mode == 1 || mode == 3 ? 2 : 4; }

bool leaves_editor(std::uint8_t key) { return key == console::key_cr || key == console::key_lf; }

}  // namespace

void TargetZone::show_target_zone() {
  console_.clear_area(3, kPanelLeft, 24, kPanelRight);
  console_.draw_box(3, kPanelLeft, 17, kPanelRight);
  console_.fill_attribute(0, kPanelLeft, 21, kPanelRight, kPanelColour);
  console_.set_cursor(3, 52);
  console_.con_write("TARGET ZONE");
  console_.set_cursor(4, 42);
  console_.con_write(" MODE : ");
  const std::size_t mode = mode_index(setup_.mapping_mode);
  if (mode == 0) {
    console_.print_at(4, 50, kModeNames[mode], kNormalColour, kNormalMono);
  } else {
    console_.print_at(4, 50, kModeNames[mode], kModeColour, kModeMono);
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
    const Range range = socket_range(setup_, socket);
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
  console_.print_at(4, 67, "WAIT...", kWaitColour, kWaitMono);
  if (setup_.zone_sums_stale != 0) {
    console_.flush_screen();  // "WAIT..." is seen during a long sum
    // Sockets whose ranges coincide share one walk of it.
    std::array<std::uint32_t, 4> by_shift{};
    std::array<bool, 4> summed{};
    const auto& shifts = kRangeShift[mode_index(setup_.mapping_mode)];
    for (int socket = 0; socket < 4; ++socket) {
      const std::size_t s = static_cast<std::size_t>(socket);
      const std::uint32_t shift = shifts[s];
      if (!summed[shift]) {
        const Range range = socket_range(setup_, socket);
        const std::uint32_t last = std::min(range.last, setup_.buffer_end);
        std::uint32_t sum = 0;
        // Counted so that a range ending at the top of the address space
        // cannot wrap around.
        if (range.first <= last) {
          for (std::uint32_t address = range.first;; ++address) {
            sum += buffer_.read_buffer_byte(address);
            if (address == last) break;
          }
        }
        by_shift[shift] = sum;
        summed[shift] = true;
      }
      setup_.zone_sums[s] = by_shift[shift];
    }
  }
  console_.clear_area(4, 67, 4, 68);
  console_.print_at(4, 67, "       ", kNormalColour, kNormalMono);
  buffer_.clear_modified_flag();
  setup_.zone_sums_stale = 0;
  console_.show_cursor();
}

void TargetZone::edit_target_zone() {
  console_.open_window(kWindowTop, kPanelLeft, kWindowBottom, kPanelRight, kWindowColour);
  console_.fill_attribute(kWindowTop, 45, kWindowTop, 60, kTitleColour);
  console_.set_cursor(kWindowTop, 45);
  console_.con_write("  TARGET ZONE : ");

  // The highest buffer base address the mode can use: one, two or four
  // device sizes.
  const std::uint32_t size = catalogue_.device(setup_.manufacturer_index, setup_.device_index).size;
  std::uint32_t limit = size - 1;
  switch (setup_.mapping_mode) {
    case 1:
    case 5:
    case 6:
    case 7:
      limit = 2 * size - 1;
      break;
    case 2:
      limit = 4 * size - 1;
      break;
    default:
      break;
  }

  // One prompt: false when ESC left the editor. Empty input keeps the value.
  auto ask = [&](int row, const char* prompt, std::uint32_t& field) {
    for (;;) {
      console_.clear_area(row, 41, 22, 78);
      console_.set_cursor(row, 41);
      console_.con_write(prompt);
      std::array<char, kEntrySize> text{};
      const int count = console_.read_line(text);
      if (text[0] == static_cast<char>(console::key_esc)) {
        console_.clear_area(kWindowTop, kPanelLeft, kWindowBottom, kPanelRight);
        console_.fill_attribute(kWindowTop, kPanelLeft, kWindowBottom, kPanelRight, kEscapedColour);
        return false;
      }
      if (count == 0) return true;
      const std::uint32_t value = console::parse_hex32(text.data());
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
