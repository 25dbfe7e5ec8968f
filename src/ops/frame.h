// The operation frame every device operation runs in: the window on the
// right half of the screen, the buffer warning, the title band, the prompt
// answered from the keyboard or by the programmer's start key, the two fault
// probes, the running text, the ESC check of the long runs, and the return
// to the prompt for the next set of devices. What an operation does
// differently is a setting of the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "console/palette.h"
#include "ops/operation_context.h"

namespace kordex::ops {

namespace look {
// Window text, the blinking running text, the fault probes' lines, and a
// red error line (painted, its text written before in window colours).
inline constexpr console::Look text{0x3F, 0x07};
inline constexpr console::Look running{0xAF, 0xF0};
inline constexpr console::Look pac_fault{0x4F, 0x07};
inline constexpr console::Look over_current{0x4F, 0xF0};
inline constexpr console::Look warning{0x4F, 0x07};
inline constexpr console::Look title{0x1F, 0x07};
inline constexpr std::uint8_t error_line = 0x4F;
inline constexpr std::uint8_t counter_box = 0x1F;
}  // namespace look

// What a key at the prompt that the operation does not take does.
enum class OtherKey : std::uint8_t {
  prompt,  // the prompt again (most operations)
  window,  // the whole window again (Read)
  leave,   // back to the main menu at once (Display)
};

// Where the fault probes' messages go.
enum class ProbeMessages : std::uint8_t {
  window,       // at (12, 41), then the prompt again
  whole_screen  // Display: at (0, 0) with "Press any key to continue ...", then back to the menu
};

struct FrameSettings {
  const char* title = "";
  int title_band_right = 56;       // the band of row 10 runs from column 45 to this
  bool title_by_print_at = false;  // Shuffle read: the title written with its colours
  bool counter_box = false;        // Program and Shuffle read
  bool buffer_warning = false;     // P, A, R, D, V and C check zone_short
  const char* prompt = "";
  const char* prompt_note = nullptr;  // Blank check's line at (21, 41)
  bool digits = false;                // 1 to 4 answer it too
  bool echo = false;                  // other keys are echoed after the prompt
  OtherKey other_key = OtherKey::prompt;
  // Blank check and Shuffle read: the clearing and the probes for every key,
  // before the key is looked at.
  bool probes_for_every_key = false;
  ProbeMessages probe_messages = ProbeMessages::window;
  // After the answer (with the cursor hidden), the area painted 63.
  std::optional<console::Area> answer_paint;
  // Read and Verify put the pass indicator out before the probes.
  bool lamp_off_before_run = false;
  // Before the probes: what the operation clears of its window.
  std::function<void()> clear_for_run;
};

// An operation's work for one accepted answer ('y', 'Y' or '1' to '4');
// it says what follows: the prompt again, the window again (Read), or the
// main menu (Display, and Compare after its list of differences).
using FrameWork = std::function<OtherKey(std::uint8_t answer)>;

class OperationFrame {
 public:
  explicit OperationFrame(OperationContext& ctx) : ctx_(ctx) {}

  // Runs the frame until CR, LF or ESC at the prompt, or until the work or
  // the settings send it back to the main menu.
  void run(const FrameSettings& settings, const FrameWork& work);

  // ESC pressed since the last look: 1; any other key is given back to
  // answer the next prompt; 0 when no key is waiting.
  int check_abort();
  // The warning box of a target zone beyond the buffer; waits for a key.
  void warn_buffer_too_small();

  // The window: cleared, framed and painted.
  void open_window();
  void draw_title(const FrameSettings& settings);
  // The COUNTER box with 000000.
  void draw_counter_box();
  // The running text at (12, 41): blinking while the hardware works, then
  // steady.
  void running(const char* text);
  void steady(const char* text);
  // Row `row` from column 41 painted as an error line up to `right`.
  void paint_error(int row, int right);

  // Waits for the prompt's answer: the start key, a BIOS key, a DOS key or
  // a key given back by check_abort.
  std::uint8_t wait_answer();
  // The two probes; false (after their message and three beeps) when one
  // found a fault.
  bool probes_pass(ProbeMessages where);

 private:
  OperationContext& ctx_;
};

}  // namespace kordex::ops
