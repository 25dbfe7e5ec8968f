// The start key pressed from outside kordex (kordex sim press): through the
// bench's start-key file, read by the running card's key register once and
// only within a press's length, never replayed to a kordex started after the
// press, and counted whole when several processes press at once.
#include "sim/start_key_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hw/start_key.h"
#include "sim/card_on_sim.h"
#include "sim/sim_bench.h"
#include "sim/sim_command.h"
#include "sim/sim_directory.h"
#include "support/temp_dir.h"

namespace kordex::sim {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

StartKeyChannel open_channel(const fs::path& file) {
  std::string error;
  auto channel = StartKeyChannel::open(file, error);
  EXPECT_TRUE(channel) << error;
  if (!channel) std::abort();
  return std::move(*channel);
}

// A card listening to the file on a clock of the test's, and a presser with
// a mapping of its own, as kordex sim press has in another process.
struct OutsideKey {
  explicit OutsideKey(int variant = 0) : card(rig, {.variant = variant}) {
    card.card.detect_card_variant();
    EXPECT_EQ(card.card.card_variant, variant);
    card.card.pass_lamp_on();
  }
  void listen() {
    card.sim.listen_to_start_key(open_channel(file), [this] { return now_us; });
  }
  void press() { (void)presser.press(now_us); }
  int poll() { return hw::poll_start_key(card.card); }

  TempDir dir;
  fs::path file = dir.path / "start-key";
  test::HostRig rig;
  CardOnSim card;
  StartKeyChannel presser = open_channel(file);
  std::uint64_t now_us = 5'000'000;
};

TEST(OutsideStartKey, EachPressIsReadOnceWithinItsLength) {
  for (const int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    OutsideKey k(variant);
    k.listen();
    EXPECT_EQ(k.poll(), 0);
    k.press();
    k.now_us += SimCard::press_length_us;  // the last moment it can be read
    EXPECT_EQ(k.poll(), hw::start_key_answer);
    EXPECT_FALSE(k.card.sim.pass_lamp());
    EXPECT_EQ(k.poll(), 0);
    // A second press, a second answer.
    k.press();
    EXPECT_EQ(k.poll(), hw::start_key_answer);
    EXPECT_EQ(k.poll(), 0);
    // Two presses before the card looks are one, as on the key itself.
    k.press();
    k.press();
    EXPECT_EQ(k.poll(), hw::start_key_answer);
    EXPECT_EQ(k.poll(), 0);
    k.card.expect_safe();
  }
}

TEST(OutsideStartKey, APressNobodyReadsInTimeIsGone) {
  OutsideKey k;
  k.listen();
  k.press();
  k.now_us += SimCard::press_length_us + 1;
  EXPECT_EQ(k.poll(), 0);
  EXPECT_EQ(k.poll(), 0);
  k.press();  // a fresh one is read
  EXPECT_EQ(k.poll(), hw::start_key_answer);
}

TEST(OutsideStartKey, AKordexStartedAfterPressesDoesNotSeeThem) {
  OutsideKey k;
  for (int i = 0; i < 3; ++i) k.press();
  k.listen();  // at the moment of the presses: in time, were they new
  EXPECT_EQ(k.poll(), 0);
  EXPECT_EQ(k.presser.last().count, 3U);
  k.press();
  EXPECT_EQ(k.poll(), hw::start_key_answer);
}

struct Verb {
  int status = 0;
  std::string out;
  std::string err;
};
Verb sim(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "--sim-dir=" + dir.string());
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_sim_command(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(OutsideStartKey, TheVerbReachesTheKordexOnTheBenchAndCountsWithoutOne) {
  TempDir top;
  const fs::path dir = top.path / "bench";  // not there yet
  // Nobody listens: the presses are counted, in a file made for them (under
  // no umask, so that the mode asked for is the mode it gets).
  const mode_t umask_was = umask(0);
  for (const std::uint64_t count : {1U, 2U}) {
    const Verb press = sim(dir, {"press"});
    EXPECT_EQ(press.status, 0) << press.err;
    EXPECT_EQ(press.out, "start key pressed\n");
    EXPECT_EQ(press.err, "");
    EXPECT_EQ(open_channel(dir / "start-key").last().count, count);
  }
  umask(umask_was);
  struct stat st {};
  ASSERT_EQ(lstat((dir / "start-key").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0133, 0U);  // nobody else may write it, nobody execute it
  EXPECT_EQ(st.st_size, static_cast<off_t>(StartKeyChannel::file_size));

  // A kordex on the bench, as main() sets it up, on the host's clock.
  const SimDirectory directory(dir);
  std::string error;
  const auto setup = directory.load_setup(catalogue::DeviceCatalogue{}, error);
  ASSERT_TRUE(setup) << error;
  SimBench bench(directory, *setup);
  test::HostRig rig;
  CardOnSim card(rig, bench.card_settings());
  bench.attach(card.sim);
  card.card.detect_card_variant();
  EXPECT_EQ(hw::poll_start_key(card.card), 0);  // the two presses before it are gone
  ASSERT_EQ(sim(dir, {"press"}).status, 0);
  EXPECT_EQ(hw::poll_start_key(card.card), hw::start_key_answer);
  EXPECT_EQ(hw::poll_start_key(card.card), 0);
  EXPECT_TRUE(bench.problems().empty());
}

TEST(OutsideStartKey, ThePressesOfManyProcessesAtOnceAreAllCounted) {
  TempDir dir;
  const fs::path file = dir.path / "start-key";
  constexpr int processes = 4;
  constexpr int presses = 200000;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      auto channel = StartKeyChannel::open(file, error);
      if (!channel) _exit(1);
      for (int i = 0; i < presses; ++i) (void)channel->press(static_cast<std::uint64_t>(i));
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(open_channel(file).last().count, std::uint64_t{processes} * presses);
}

TEST(OutsideStartKey, AFileThatIsNotTheChannelIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& file, const fs::path& elsewhere)> plant;
    std::string problem;  // after "start key FILE: "
  };
  const std::vector<Case> cases = {
      {"a link to a file",
       [](const fs::path& file, const fs::path& elsewhere) {
         std::ofstream(elsewhere) << std::string(16, '\0');
         fs::create_symlink(elsewhere, file);
       },
       "a symbolic link, not a regular file"},
      {"a link to nothing yet",
       [](const fs::path& file, const fs::path& elsewhere) { fs::create_symlink(elsewhere, file); },
       "a symbolic link, not a regular file"},
      {"a FIFO", [](const fs::path& file, const fs::path&) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
       "not a regular file"},
      {"a file of another size",
       [](const fs::path& file, const fs::path&) { std::ofstream(file) << "12345678"; },
       "holds 8 bytes, not 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir.path / "start-key";
    const fs::path elsewhere = dir.path / "elsewhere";
    c.plant(file, elsewhere);
    const bool existed = fs::exists(elsewhere);
    const std::string line = "start key " + file.string() + ": " + c.problem;
    const Verb press = sim(dir.path, {"press"});
    EXPECT_EQ(press.status, 1);
    EXPECT_EQ(press.err, "kordex sim: " + line + "\n");
    // A kordex on that bench goes on without it, and says so at the end.
    const SimDirectory directory(dir.path);
    SimBench bench(directory, BenchSetup{});
    test::HostRig rig;
    CardOnSim card(rig, bench.card_settings());
    bench.attach(card.sim);
    EXPECT_EQ(bench.problems(),
              std::vector<std::string>{line + " (kordex sim press does not reach this kordex)"});
    EXPECT_EQ(fs::exists(elsewhere), existed);
    if (existed) {
      EXPECT_EQ(fs::file_size(elsewhere), 16U);
    }
  }
}

}  // namespace
}  // namespace kordex::sim
