// The long-lived parts of the program that the device operations work on,
// made over one host and wired together: the setup, the calibrated delays,
// the console, the catalogue, the buffer, the card and its data path, the
// production record's log, and the context lent to every operation. The
// screen program and a job without a screen each own one.
#pragma once

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "console/console.h"
#include "host/host.h"
#include "hw/card.h"
#include "hw/data_path.h"
#include "job/delays.h"
#include "job/setup_state.h"
#include "ops/operation_context.h"
#include "ops/operation_log.h"

namespace kordex::ops {

struct ProgramParts {
  explicit ProgramParts(host::Host& host)
      : delays(host.ticks),
        console(host, delays),
        buffer(setup, host),
        card(setup, host.bus, delays),
        data_path(card, buffer, setup),
        context{setup, catalogue, card, data_path, buffer, console, host, delays, &log} {}
  ProgramParts(const ProgramParts&) = delete;
  ProgramParts& operator=(const ProgramParts&) = delete;
  ~ProgramParts() = default;

  job::SetupState setup;
  job::Delays delays;
  console::Console console;
  catalogue::DeviceCatalogue catalogue;
  buffer::BufferStore buffer;
  hw::Card card;
  hw::DataPath data_path;
  OperationLog log;
  OperationContext context;
};

}  // namespace kordex::ops
