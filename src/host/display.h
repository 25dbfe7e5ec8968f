// The user's terminal as a display: what kind of screen it is, and a place to
// show the text screen model.
#pragma once

#include <string>

namespace kordex::host {

struct TextScreen;

struct DisplayProbe {
  bool usable = false;  // a terminal the renderer can drive
  int columns = 0;
  int rows = 0;
  bool colour = false;  // the terminal shows colours
  // Why it cannot be used, and what to do about it, for a line on standard
  // error; empty when usable.
  std::string problem;
};

class Display {
 public:
  virtual ~Display() = default;
  // Looks at the terminal without taking it over.
  virtual DisplayProbe probe() = 0;
  // Starts showing the screen model; monochrome selects the monochrome
  // attribute rendering. Empty when it could; else why not (the renderer
  // cannot start on the terminal).
  virtual std::string take_over(bool monochrome) = 0;
  // Shows what changed in the model. Unforced calls are rate-limited (about 30
  // a second); forced ones always draw.
  virtual void flush(bool force) = 0;
  // The BEL character of DOS direct console output.
  virtual void bell() = 0;
  // Gives the terminal back as it was found; harmless when never taken over.
  virtual void restore() = 0;
};

}  // namespace kordex::host
