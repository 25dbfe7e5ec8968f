// The identity check of the Program and Erase cores on flash chips of the
// EEPROM class: a socket without a chip (FFFFh), one reading 0000h, or one
// of another id than the job's is refused before the first pulse while the
// others are erased or programmed. Off, as the screen runs them, a socket
// without a chip passes an erase: that is what the check is for.
#include "ops/identity_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ops/erase.h"
#include "ops/program.h"
#include "support/ops_rig.h"

namespace kordex::ops {
namespace {

constexpr std::uint32_t zone_bytes = 0x100;
constexpr std::uint16_t job_id = 0x5A0C;

// What a run told its observer.
struct Told final : OperationObserver {
  void on_reject(int socket, std::uint32_t, std::uint8_t, std::uint8_t) override {
    rejected.push_back(socket);
  }
  void on_progress(std::uint32_t) override {}
  bool should_stop() override { return false; }
  void on_refused_identity(int socket, std::uint16_t identity) override {
    refused.emplace_back(socket, identity);
  }
  std::vector<std::pair<int, std::uint16_t>> refused;
  std::vector<int> rejected;
};

using Chips = std::array<std::optional<std::uint16_t>, 4>;  // each socket's chip's id; nullopt: no chip

// Catalogue device (m, d) in Normal mode (every socket in use, the same
// bytes to all) over a zone of its first 100h bytes, blank chips with the
// ids `chips` gives, and a buffer of 40h + the low address bits.
struct IdentityRig : test::OpsRig {
  explicit IdentityRig(const Chips& chips, int m = 1, int d = 7) {
    start();
    std::vector<int> empty;
    for (int s = 0; s < 4; ++s) {
      if (!chips[static_cast<std::size_t>(s)]) empty.push_back(s);
    }
    select(m, d, 0, empty);
    parts.setup.zone_buffer_end = zone_bytes - 1;
    for (int s = 0; s < 4; ++s) {
      if (const auto id = chips[static_cast<std::size_t>(s)]) sim.chip(s)->set_identifier(*id);
    }
    for (std::uint32_t a = 0; a < zone_bytes; ++a) parts.buffer.write_buffer_byte(a, buffer_byte(a));
  }
  static std::uint8_t buffer_byte(std::uint32_t a) { return static_cast<std::uint8_t>(0x40 + (a & 0x3F)); }
  // The zone's cells of socket s hold what `want` gives for each address.
  template <typename Want>
  void expect_zone(int s, Want want) {
    for (std::uint32_t a = 0; a < zone_bytes; ++a)
      ASSERT_EQ(cells(s)[a], want(a)) << "socket " << s + 1 << " at " << a;
  }
};

struct Case {
  const char* what;
  Chips chips;
  IdentityCheck check;
  std::array<bool, 4> refused;
};
const std::vector<Case> cases = {
    {"no chip in socket 2",
     {job_id, std::nullopt, job_id, job_id},
     {true, std::nullopt},
     {false, true, false, false}},
    {"another id in socket 3", {job_id, job_id, 0x1234, job_id}, {true, job_id}, {false, false, true, false}},
    {"0000h in socket 4, no id expected",
     {job_id, job_id, job_id, 0x0000},
     {true, std::nullopt},
     {false, false, false, true}},
    {"FFFFh from a chip in socket 1",
     {0xFFFF, job_id, job_id, job_id},
     {true, job_id},
     {true, false, false, false}},
    {"every socket refused",
     {std::nullopt, 0x1234, 0x0000, 0xFFFF},
     {true, job_id},
     {true, true, true, true}},
    {"the check off", {job_id, std::nullopt, 0x1234, 0x0000}, {}, {false, false, false, false}},
};

bool every_socket_refused(const Case& c) { return c.refused == std::array<bool, 4>{true, true, true, true}; }

// The codes each socket's chip gives: its id, or a floating bus.
std::uint16_t codes_of(const Case& c, std::size_t s) { return c.chips[s].value_or(0xFFFF); }

// What the run reports of the check, for every case.
void expect_identity_report(const Case& c, const OperationOutcome& result, const Told& told) {
  std::vector<std::pair<int, std::uint16_t>> refused;
  for (std::size_t s = 0; s < 4; ++s) {
    const SocketOutcome& socket = result.sockets[s];
    EXPECT_TRUE(socket.in_use) << "socket " << s + 1;
    EXPECT_EQ(socket.identity, c.check.enabled ? std::optional<std::uint16_t>(codes_of(c, s)) : std::nullopt)
        << "socket " << s + 1;
    EXPECT_EQ(socket.refused_identity, c.refused[s]) << "socket " << s + 1;
    if (c.refused[s]) {
      EXPECT_FALSE(socket.passed) << "socket " << s + 1;
      refused.emplace_back(static_cast<int>(s), codes_of(c, s));
    }
  }
  EXPECT_EQ(told.refused, refused);
}

TEST(IdentityCheck, EraseRefusesTheSocketsItFailsAndErasesTheOthers) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdentityRig rig(c.chips);
    for (int s = 0; s < 4; ++s) {
      if (rig.sim.chip(s) == nullptr) continue;
      for (std::uint32_t a = 0; a < zone_bytes; ++a)
        rig.sim.chip(s)->contents()[a] = static_cast<std::uint8_t>(a);
    }
    Told told;
    const EraseRun run = erase_core(rig.ctx, told, c.check);
    expect_identity_report(c, run.result, told);
    for (int s = 0; s < 4; ++s) {
      const auto i = static_cast<std::size_t>(s);
      // Every socket not refused passes; without the check the empty one
      // too, as it reads FFh everywhere.
      if (!c.refused[i]) {
        EXPECT_TRUE(run.result.sockets[i].passed) << "socket " << s + 1;
      }
      if (rig.sim.chip(s) == nullptr) continue;
      if (c.refused[i]) {
        rig.expect_zone(s, [](std::uint32_t a) { return static_cast<std::uint8_t>(a); });
      } else {
        rig.expect_zone(s, [](std::uint32_t) { return std::uint8_t{0xFF}; });
      }
    }
    EXPECT_EQ(run.result.pulses, every_socket_refused(c) ? 0U : 1U);
    EXPECT_TRUE(told.rejected.empty());
    rig.expect_safe();
  }
}

TEST(IdentityCheck, ProgramRefusesTheSocketsItFailsAndProgramsTheOthers) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdentityRig rig(c.chips);
    Told told;
    const ProgramRun run = program_core(rig.ctx, told, c.check);
    expect_identity_report(c, run.result, told);
    std::vector<int> rejected;
    for (int s = 0; s < 4; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (c.refused[i]) {
        // Not a pulse reached it.
        if (rig.sim.chip(s) != nullptr) rig.expect_zone(s, [](std::uint32_t) { return std::uint8_t{0xFF}; });
        EXPECT_EQ(rig.sim.pulse_time_us(s), 0U) << "socket " << s + 1;
      } else if (rig.sim.chip(s) == nullptr) {
        // Without the check an empty socket fails at its first byte that is
        // not FFh.
        EXPECT_FALSE(run.result.sockets[i].passed) << "socket " << s + 1;
        EXPECT_EQ(run.result.sockets[i].first_failing_address, 0U);
        rejected.push_back(s);
      } else {
        EXPECT_TRUE(run.result.sockets[i].passed) << "socket " << s + 1;
        rig.expect_zone(s, IdentityRig::buffer_byte);
      }
    }
    EXPECT_EQ(told.rejected, rejected);
    EXPECT_EQ(run.worked, !every_socket_refused(c));
    rig.expect_safe();
  }
}

TEST(IdentityCheck, ChipsOfOtherClassesAreNotAskedForAnId) {
  // A BYTE WIDE part would take the identifier command's write as a program
  // pulse of 90h; with the check on, the run is the one without it.
  IdentityRig rig({std::nullopt, 0x1234, 0x1234, 0x1234}, 0, 0);  // GENERAL 27010/C010
  Told told;
  const ProgramRun run = program_core(rig.ctx, told, {true, job_id});
  for (std::size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(run.result.sockets[s].identity, std::nullopt) << "socket " << s + 1;
    EXPECT_FALSE(run.result.sockets[s].refused_identity) << "socket " << s + 1;
  }
  EXPECT_TRUE(told.refused.empty());
  EXPECT_EQ(told.rejected, std::vector<int>{0});
  for (int s = 1; s < 4; ++s) rig.expect_zone(s, IdentityRig::buffer_byte);
  rig.expect_safe();
}

}  // namespace
}  // namespace kordex::ops
