// The store parts with the console over them, started as start-up starts
// them: for the tests of the windows.
#pragma once

#include "console/console.h"
#include "support/parts.h"

namespace kordex::test {

struct ScreenParts : StoreParts {
  explicit ScreenParts(HostRig& r) : StoreParts(r), console(r.host, delays) {}

  // Start-up's steps: the parts, the display checked, the screen cleared
  // and painted plain.
  void start() {
    StoreParts::start();
    console.check_video_adapter(setup.monochrome_requested);
    console.clear_area(console::whole_screen);
    console.fill_attribute(console::whole_screen, console::palette::plain);
  }

  console::Console console;
};

}  // namespace kordex::test
