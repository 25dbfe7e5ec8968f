// The mapping modes: their table, applying one, and the socket address plan
// the device operations walk.
#include "mapping/mapping.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "job/derivation.h"

namespace kordex::mapping {
namespace {

// Checks the mapping mode table, the setup fields that applying a mode writes, and the addresses
// the socket plan computes from a setup. The plan tests apply a mode, derive the job parameters
// for a device of S = 128 KB, edit the zone if the case asks for it, and construct the plan last,
// so that it sees the edited values.
constexpr std::uint32_t kb = 1024;

// The state derive_job_parameters leaves for a device of `size` bytes in
// `mode`, the mode applied as the Mode Selection window applies it.
job::SetupState derived(int mode, std::uint32_t size) {
  job::SetupState setup;
  // The mode goes in before the derivation, because the derivation inputs are taken from this same
  // setup. In the other order the zone would be derived for the setup's initial mode.
  apply_mode(setup, mode);
  const job::DeviceEntry device{"27X", size, job::kVpp12_5V, job::kByteWide, 0, job::kQuick};
  job::apply_job_parameters(setup, job::derive_job_parameters(job::derivation_inputs(setup, device)));
  return setup;
}

TEST(MappingModes, TableOfTheEightModes) {
  struct Row {
    const char* menu_line;
    std::int16_t stride;
    std::uint8_t groups;
    std::int16_t sockets;
  };
  // Sized by mode_count, so a row too many does not compile, while a missing one would leave a
  // null menu_line.
  const std::array<Row, mode_count> rows = {{
      {"  0. Normal mode", 1, 1, 4},
      {"  1. Split 2 mode", 2, 2, 2},
      {"  2. Split 4 mode", 4, 4, 4},
      {"  3. Divide 2 mode", 1, 2, 2},
      {"  4. Divide 4 mode", 1, 4, 4},
      {"  5. Even mode ", 2, 1, 4},
      {"  6. Odd mode ", 2, 1, 4},
      {"  7. HI-LO Bank Split 2 A mode", 2, 4, 4},
  }};
  for (int mode = 0; mode < mode_count; ++mode) {
    SCOPED_TRACE(mode);
    const ModeEntry& entry = mode_entry(mode);
    const Row& row = rows[static_cast<std::size_t>(mode)];
    EXPECT_EQ(std::string(entry.menu_line), row.menu_line);
    EXPECT_EQ(entry.buffer_stride, row.stride);
    EXPECT_EQ(entry.data_groups, row.groups);
    EXPECT_EQ(entry.sockets_in_use, row.sockets);
  }
}

TEST(MappingModes, ApplyingAModeSetsItsTableFields) {
  job::SetupState setup;
  // One setup goes through the modes out of order, so a field that a mode failed to write would
  // keep its predecessor's value: mode 2 leaves stride 4 and mode 0 must bring it back to 1.
  for (int mode : {7, 2, 0, 3}) {
    apply_mode(setup, mode);
    EXPECT_EQ(setup.mapping_mode, mode);
    EXPECT_EQ(setup.buffer_stride, mode_entry(mode).buffer_stride);
    EXPECT_EQ(setup.data_groups, mode_entry(mode).data_groups);
    EXPECT_EQ(setup.sockets_in_use, mode_entry(mode).sockets_in_use);
  }
}

TEST(SocketAddressPlan, WhereEachSocketsByteComesFrom) {
  constexpr std::uint32_t s = 128 * kb;
  struct Case {
    const char* what;
    int mode;
    std::optional<std::uint32_t> moved_start;  // the operator's zone start, if any
    std::uint32_t step;
    int socket;  // 0 to 3
    std::uint32_t buffer_address;
    std::uint32_t device_address;
  };
  // The buffer address is start + step * stride + the socket's offset. Split 4 at step 5 gives 5 *
  // 4 + 3 = 23 for the fourth socket, and HI-LO Bank gives 5 * 2 + 2S + 1 = 2S + 11.
  const Case cases[] = {
      {"Normal: every socket the same byte", 0, {}, 5, 3, 5, 5},
      {"Split 2, socket 2, step 5", 1, {}, 5, 1, 11, 5},
      {"Split 2, socket 3 takes the even bytes", 1, {}, 5, 2, 10, 5},
      {"Split 4, socket 4, step 5", 2, {}, 5, 3, 23, 5},
      {"Divide 2, socket 4, step 5", 3, {}, 5, 3, s + 5, 5},
      {"Divide 4, socket 3, step 5", 4, {}, 5, 2, 2 * s + 5, 5},
      {"HI-LO Bank, socket 4, step 5", 7, {}, 5, 3, 2 * s + 11, 5},
      {"Odd: the first byte is 1", 6, {}, 0, 0, 1, 0},
      {"Odd: the last byte is 2S - 1", 6, {}, s - 1, 2, 2 * s - 1, s - 1},
      {"Even: the last byte is 2S - 2", 5, {}, s - 1, 1, 2 * s - 2, s - 1},
      {"Divide 4 with the start moved: the offsets still hold S", 4, 0x100, 0, 1, 0x100 + s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job::SetupState setup = derived(c.mode, s);
    // Moved after the derivation, so the socket offsets were already worked out from S: the second
    // socket of Divide 4 starts at 100h + S.
    if (c.moved_start) setup.zone_buffer_start = *c.moved_start;
    const SocketAddressPlan plan(setup);
    ASSERT_LT(c.step, plan.steps());
    EXPECT_EQ(plan.socket_address(c.step, c.socket), c.buffer_address);
    EXPECT_EQ(plan.device_address(c.step), c.device_address);
  }
}

TEST(SocketAddressPlan, NumberOfSteps) {
  constexpr std::uint32_t s = 128 * kb;
  struct Case {
    const char* what;
    int mode;
    std::uint32_t start, end;
    std::uint32_t steps;
    std::uint32_t last_base;
  };
  // Both ends of the zone count. The Even case from 10h to 20h has (20h - 10h) / 2 + 1 = 9 steps,
  // and its last base is 10h + 8 * 2 = 20h.
  const Case cases[] = {
      {"Normal, the default zone", 0, 0, s - 1, s, s - 1},
      {"Split 2: one step per device address", 1, 0, 2 * s - 1, s, 2 * s - 2},
      {"Split 4", 2, 0, 4 * s - 1, s, 4 * s - 4},
      {"Odd: the last base is 2S - 2", 6, 0, 2 * s - 1, s, 2 * s - 2},
      {"Even, a zone ending on an even address", 5, 0x10, 0x20, 9, 0x20},
      {"one byte", 0, 7, 7, 1, 7},
      {"start above end: no step at all", 0, 0x101, 0x100, 0, 0},
      {"start above end in a stride-2 mode", 1, 0x2000, 0x10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job::SetupState setup = derived(c.mode, s);
    setup.zone_buffer_start = c.start;
    setup.zone_buffer_end = c.end;
    const SocketAddressPlan plan(setup);
    EXPECT_EQ(plan.steps(), c.steps);
    // With no steps, c.steps - 1 would wrap around to FFFFFFFFh, so an empty walk has no last base
    // to check.
    if (c.steps > 0) {
      EXPECT_EQ(plan.base(c.steps - 1), c.last_base);
      EXPECT_GT(plan.base(c.steps), c.end);  // the walk ends right after it
    }
  }
}

}  // namespace
}  // namespace kordex::mapping
