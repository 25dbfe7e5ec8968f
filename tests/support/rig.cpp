/*
 * Makes the program on first use, ignoring the words of later calls, and turns the ProgramExit
 * that ends a run into its status.
 */
#include "support/rig.h"

namespace kordex::test {

Rig::~Rig() { program_.reset(); }

app::Programmer& Rig::program(std::vector<std::string> words) {
  if (!program_) program_ = std::make_unique<app::Programmer>(host, std::move(words));
  return *program_;
}

int Rig::run(std::vector<std::string> words) {
  app::Programmer& p = program(std::move(words));
  try {
    p.run();
  } catch (const host::ProgramExit& end) {
    return end.status;
  }
}

}  // namespace kordex::test
