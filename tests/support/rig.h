// The whole program's test rig: a fresh program object over the host rig,
// with the simulated card behind its port recorder when a test asks for one
// (before the program is made).
// For the tests of the program itself and of the operations it runs; the
// tests of one subsystem build only that subsystem's parts (support/parts.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/programmer.h"
#include "support/sim_rig.h"

namespace kordex::test {

class Rig : public SimRig {
 public:
  Rig() = default;
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The program object, made on first use with `words` as its command line.
  app::Programmer& program(std::vector<std::string> words = {});
  // Runs the whole program until it ends; returns the exit status. A wait
  // for a key the script does not hold fails the test (ScriptExhausted).
  int run(std::vector<std::string> words = {});

 private:
  std::unique_ptr<app::Programmer> program_;
};

}  // namespace kordex::test
