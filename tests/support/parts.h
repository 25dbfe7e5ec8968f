// The program's parts below the app, made and started as start-up makes
// them, for the tests of one subsystem: the setup, the delays, the catalogue
// and the buffer store (StoreParts), and the console over them
// (ScreenParts). Header only, so that a test links just the subsystems of the
// parts it makes.
#pragma once

#include "buffer/buffer_store.h"
#include "catalogue/catalogue.h"
#include "job/delays.h"
#include "job/derivation.h"
#include "job/setup_state.h"
#include "support/host_rig.h"

namespace kordex::test {

// The job parameters derived and applied as the program does, and the
// bench of a simulated card told the device selected when the host has one.
inline void derive(host::Host& host, job::SetupState& setup, const catalogue::DeviceCatalogue& catalogue,
                   buffer::BufferStore& buffer) {
  const catalogue::DeviceEntry& device = catalogue.device(setup.manufacturer_index, setup.device_index);
  const job::JobParameters p = job::derive_job_parameters(job::derivation_inputs(setup, device));
  job::apply_job_parameters(setup, p);
  buffer.set_buffer_end(p.buffer_end);
  if (host.bench != nullptr)
    host.bench->device_selected(catalogue.manufacturer_name(setup.manufacturer_index), device.name);
}

struct StoreParts {
  explicit StoreParts(HostRig& r) : rig(r), delays(r.ticks), buffer(setup, r.host) {}
  StoreParts(const StoreParts&) = delete;
  StoreParts& operator=(const StoreParts&) = delete;

  // Start-up's steps for these parts: the cache pages, the memory block, the
  // delays calibrated, the job parameters.
  void start() {
    buffer.bind_cache_pages();
    buffer.allocate_memory_block();
    delays.calibrate_delays();
    derive_job_parameters();
  }
  void derive_job_parameters() { derive(rig.host, setup, catalogue, buffer); }

  HostRig& rig;
  job::SetupState setup;
  job::Delays delays;
  catalogue::DeviceCatalogue catalogue;
  buffer::BufferStore buffer;
};

}  // namespace kordex::test
