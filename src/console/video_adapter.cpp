// Start-up classification of the display: which adapter class the terminal
// stands for, colour or monochrome attributes, and where video memory is.
#include <ostream>

#include "console/console.h"

namespace kordex::console {

VideoBios VideoBios::for_terminal(const host::DisplayProbe& probe) {
  VideoBios bios;
  bios.columns = probe.columns;
  bios.rows = probe.rows;
  bios.problem = probe.problem;
  if (!probe.usable) {
    bios.video_mode = 0;
    return bios;  // nothing answers: no adapter
  }
  // 08h: VGA with analog colour monitor; 07h: VGA with monochrome monitor.
  bios.display_combination = probe.colour ? 0x08 : 0x07;
  bios.colour_crtc = probe.colour;
  bios.mono_crtc = !probe.colour;
  const bool text_80x25 = probe.columns >= host::screen_columns && probe.rows >= host::screen_rows;
  // Mode 3: 80-column colour text; 7: monochrome text; 1: 40-column text.
  bios.video_mode = !text_80x25 ? 1 : (probe.colour ? 3 : 7);
  return bios;
}

int Console::class_from_display_combination(int code) {
  static constexpr int table[14] = {0, 1, 2, 0, 3, 1, 0, 4, 5, 0, 3, 4, 5, 0};
  return code >= 0 && code < 14 ? table[code] : 0;
}

int Console::class_from_ega_switches(int halved_switches) {
  static constexpr int table[6] = {2, 3, 1, 2, 3, 1};
  return halved_switches >= 0 && halved_switches < 6 ? table[halved_switches] : 0;
}

int Console::probe_crtc(const VideoBios& bios, std::uint16_t index_port) {
  // The 6845 answer to writing 55h and AAh into register 0Fh is whether a
  // display of that kind is there.
  if (index_port == 0x3D4) return bios.colour_crtc ? 1 : 0;
  if (index_port == 0x3B4) return bios.mono_crtc ? 1 : 0;
  return 0;
}

void Console::check_video_adapter(int monochrome_requested) {
  check_video_adapter(VideoBios::for_terminal(host_.display.probe()), monochrome_requested);
}

void Console::check_video_adapter(const VideoBios& bios, int monochrome_requested) {
  int display_class = 0;
  if (bios.display_combination) {
    display_class = class_from_display_combination(*bios.display_combination);
  } else if (bios.ega_switches) {
    display_class = class_from_ega_switches(*bios.ega_switches >> 1);
  } else if (probe_crtc(bios, 0x3D4) != 0) {
    display_class = 2;
  } else if (probe_crtc(bios, 0x3B4) != 0) {
    display_class = 1;
  }
  state.display_class = display_class;
  // The design's line for the operator, and one on standard error that says
  // what is wrong with this terminal.
  const auto refuse = [&](const char* line, const std::string& why) {
    host_.out << line << std::flush;
    if (!why.empty()) host_.exit.defer_error_line("kordex: " + why);
    host_.exit.exit(1);
  };
  if (display_class == 0) refuse("Invalid display adapter !\n", bios.problem);
  state.colour_attributes = (display_class == 3 || display_class == 5) ? 1 : 0;
  if (bios.video_mode == 2 || bios.video_mode == 3) {
    state.screen_base = 0xB8000000;
  } else if (bios.video_mode == 7) {
    state.screen_base = 0xB0000000;
    state.colour_attributes = 0;
  } else {
    refuse("Video must be in 80 column text mode !\n",
           "the terminal is " + std::to_string(bios.columns) + " x " + std::to_string(bios.rows) +
               "; kordex needs at least " + std::to_string(host::screen_columns) + " columns and " +
               std::to_string(host::screen_rows) + " rows: make the window larger");
  }
  state.screen_base += static_cast<std::uint32_t>(bios.active_page) * 4096U;
  if (monochrome_requested != 0) state.colour_attributes = 0;
  if (const std::string problem = host_.display.take_over(state.colour_attributes == 0); !problem.empty()) {
    refuse("Invalid display adapter !\n", problem);
  }
}

}  // namespace kordex::console
