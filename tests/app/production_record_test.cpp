// The production record of the full-screen program: what an operation of the
// menu appends, the same rows as the same job of kordex run, and a record
// that cannot be written told once at the end without stopping anything.
#include "record/production_record.h"

#include <gtest/gtest.h>

#include <sstream>

#include "run/run_command.h"
#include "support/rig.h"

namespace kordex::app {
namespace {

std::vector<std::uint8_t> job_bytes() {
  std::vector<std::uint8_t> bytes(128 * 1024);
  for (std::size_t a = 0; a < bytes.size(); ++a) bytes[a] = static_cast<std::uint8_t>(a * 7 + (a >> 9));
  return bytes;
}

std::vector<record::OperationEntry> recorded(const std::filesystem::path& path) {
  std::string error;
  auto r = record::ProductionRecord::open_read_only(path, error);
  EXPECT_TRUE(r) << error;
  if (!r) return {};
  auto ops = r->operations(std::nullopt, error);
  return ops ? *ops : std::vector<record::OperationEntry>{};
}

TEST(ProductionRecord, TheScreensAutoAndKordexRunsLeaveTheSameChipsAndTheSameRows) {
  const std::vector<std::uint8_t> bytes = job_bytes();

  // Key A on the screen, the buffer holding the job.
  test::Rig screen;
  sim::SimCard& screen_sim = screen.use_sim_card();
  screen.host.record_path = screen.dir() / "record.sqlite";
  Programmer& p = screen.program();
  p.start_up();
  ops::OperationContext& ctx = p.context();
  for (int s = 0; s < sim::socket_count; ++s) screen_sim.insert(s, &ctx.catalogue.device(0, 0));
  screen_sim.faults(1).stuck_bits.push_back({{0x40, 0x40}, 0x01});
  for (std::uint32_t a = 0; a < bytes.size(); ++a) ctx.buffer.write_buffer_byte(a, bytes[a]);
  screen.keyboard.type("Ay");  // the window waits again after the run: the script ends there
  EXPECT_THROW(p.menu_pass(), test::ScriptExhausted);

  // The same job through kordex run.
  test::Rig line;
  sim::SimCard& line_sim = line.use_sim_card();
  line.host.record_path = line.dir() / "record.sqlite";
  catalogue::DeviceCatalogue catalogue;
  for (int s = 0; s < sim::socket_count; ++s) line_sim.insert(s, &catalogue.device(0, 0));
  line_sim.faults(1).stuck_bits.push_back({{0x40, 0x40}, 0x01});
  line.write_file("img.bin", std::string(bytes.begin(), bytes.end()));
  run::RunRequest request;
  request.job.file = line.dir() / "img.bin";
  request.job.steps = {{run::StepKind::auto_run, ""}};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run::run_gang_job(line.host, request, {out, err, false}), run::status_failed) << err.str();

  for (int s = 0; s < sim::socket_count; ++s) {
    const auto a = screen_sim.chip(s)->contents();
    const auto b = line_sim.chip(s)->contents();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "socket " << s + 1;
  }
  const auto from_screen = recorded(screen.host.record_path);
  const auto from_line = recorded(line.host.record_path);
  ASSERT_EQ(from_screen.size(), 1U);
  ASSERT_EQ(from_line.size(), 1U);
  EXPECT_EQ(from_screen[0].source, "screen");
  EXPECT_EQ(from_line[0].source, "run");
  for (const auto* op : {&from_screen[0], &from_line[0]}) {
    EXPECT_EQ(op->operation, "auto");
    EXPECT_EQ(op->device, "GENERAL:27010/C010");
    EXPECT_EQ(op->zone, "000000-01FFFF@000000");
  }
  EXPECT_EQ(from_screen[0].sockets, from_line[0].sockets);
  EXPECT_EQ(from_screen[0].sockets[1].result, record::SocketResult::rejected);
  EXPECT_EQ(from_screen[0].sockets[1].first_failing_address, 0x40U);
}

TEST(ProductionRecord, ARecordThatCannotBeWrittenIsToldOnceAtTheEnd) {
  test::Rig rig;
  sim::SimCard& sim = rig.use_sim_card();
  rig.write_file("state", "not a directory");
  rig.host.record_path = rig.dir() / "state" / "record.sqlite";
  Programmer& p = rig.program();
  p.start_up();
  for (int s = 0; s < sim::socket_count; ++s) sim.insert(s, &p.context().catalogue.device(0, 0));
  // Two blank checks: both run, nothing stops them.
  rig.keyboard.type("Byy");
  EXPECT_THROW(p.menu_pass(), test::ScriptExhausted);
  EXPECT_NE(rig.row_text(13).find("#1 Blank check OK"), std::string::npos) << rig.row_text(13);
  rig.keyboard.type("Q");
  EXPECT_EQ(rig.exit_status_of([&] { p.menu_pass(); }), 0);
  const auto& lines = rig.exit_seam.deferred_error_lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("kordex: the production record was not written: "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kordex::app
