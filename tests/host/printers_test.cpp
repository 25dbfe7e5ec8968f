// The printers for real: files take every printout at their end, a FIFO or
// a device is ready only when it opens at once, a device that is not there
// is never made, and a command gets the bytes
// on its standard input without its output reaching kordex's screen, its
// early end stopping kordex, or kordex's signal settings.
#include "host/printers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "support/host_rig.h"

namespace kordex::host {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Every byte value, over and over.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

HostPrinters printers_at(const std::string& lpt1, const std::string& lpt2 = "/nowhere/lpt2",
                         const std::string& lpt3 = "/nowhere/lpt3") {
  return HostPrinters({lpt1, lpt2, lpt3});
}

TEST(HostPrinters, AFileTakesEveryPrintoutAtItsEnd) {
  test::HostRig rig;
  rig.write_file("old.txt", "already there\n");
  const fs::path made = rig.dir() / "new.txt";
  HostPrinters printers = printers_at(made.string(), (rig.dir() / "old.txt").string());
  for (const char* printout : {"first\n", "second\n"}) {
    for (int number : {1, 2}) {
      const auto stream = printers.open_ready(number);
      ASSERT_NE(stream, nullptr) << number;
      stream->write(printout);
    }
  }
  EXPECT_EQ(read_all(made), "first\nsecond\n");
  EXPECT_EQ(read_all(rig.dir() / "old.txt"), "already there\nfirst\nsecond\n");
}

TEST(HostPrinters, WhatDoesNotOpenAtOnceIsNotReady) {
  test::HostRig rig;
  const fs::path fifo = rig.dir() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(rig.dir() / "sub");
  for (const fs::path& path : {fifo, rig.dir() / "missing" / "lpt1.txt", rig.dir() / "sub"}) {
    HostPrinters printers = printers_at(path.string());
    auto opening = std::async(std::launch::async, [&printers] { return printers.open_ready(1) == nullptr; });
    if (opening.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      ADD_FAILURE() << path << ": the open waits for a reader";
      const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
      opening.wait();
      close(reader);
    } else {
      EXPECT_TRUE(opening.get()) << path;
    }
  }
  EXPECT_FALSE(fs::exists(rig.dir() / "missing"));
  HostPrinters printers = printers_at("|cat", "|cat", "|cat");
  EXPECT_EQ(printers.open_ready(0), nullptr);
  EXPECT_EQ(printers.open_ready(4), nullptr);
  EXPECT_EQ(printers_at("|").open_ready(1), nullptr);  // no command at all
}

TEST(HostPrinters, ADeviceThatIsNotThereIsNotReadyAndNothingIsMadeForIt) {
  // Also as root, who could make a file anywhere: a missing device is a
  // printer that is not there, never a file that takes the printouts.
  const std::string missing = "/dev/kordex-test-lp-" + std::to_string(getpid());
  const std::string through_a_dot = "/tmp/../dev/kordex-test-lp2-" + std::to_string(getpid());
  HostPrinters printers = printers_at(missing, through_a_dot);
  EXPECT_EQ(printers.open_ready(1), nullptr);
  EXPECT_EQ(printers.open_ready(2), nullptr);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists("/dev/kordex-test-lp2-" + std::to_string(getpid())));
  std::error_code ec;
  fs::remove(missing, ec);
  fs::remove("/dev/kordex-test-lp2-" + std::to_string(getpid()), ec);
  // The defaults, on a machine without them.
  HostPrinters defaults(default_printer_destinations());
  for (int number = 1; number <= printer_count; ++number) {
    const std::string device = "/dev/lp" + std::to_string(number - 1);
    if (fs::exists(device)) continue;
    EXPECT_EQ(defaults.open_ready(number), nullptr) << device;
    EXPECT_FALSE(fs::exists(device)) << device;
    fs::remove(device, ec);
  }
}

TEST(HostPrinters, AFifoWithAReaderGetsEveryByteAndItsReaderMayGo) {
  test::HostRig rig;
  const fs::path fifo = rig.dir() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading first (without waiting for a writer), then made to
  // wait for the bytes.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  HostPrinters printers = printers_at(fifo.string());
  auto stream = printers.open_ready(1);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK), 0);

  // More than a pipe holds: the printer waits for its reader rather than
  // dropping what does not fit.
  const std::string printout = pattern(1 << 20);
  std::string got;
  std::thread drain([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  stream->write(printout);
  stream.reset();
  drain.join();
  EXPECT_TRUE(got == printout) << got.size() << " of " << printout.size() << " bytes";

  // A reader that has gone while the printer is open ends nothing but the
  // printout.
  stream = printers.open_ready(1);
  close(reader);
  ASSERT_NE(stream, nullptr);
  stream->write("into nothing");
}

TEST(HostPrinters, ACommandGetsEveryByteBeforeThePrinterCloses) {
  test::HostRig rig;
  const fs::path out = rig.dir() / "out";
  // The command starts reading late: the printer's end waits for it.
  HostPrinters printers = printers_at("|sleep 0.2; cat > '" + out.string() + "'");
  const std::string printout = pattern(20000);
  {
    const auto stream = printers.open_ready(1);
    ASSERT_NE(stream, nullptr);
    stream->write(printout);
  }
  EXPECT_TRUE(read_all(out) == printout) << read_all(out).size() << " of " << printout.size() << " bytes";
}

volatile std::sig_atomic_t g_pipe_signals = 0;
extern "C" void count_pipe_signal(int) { g_pipe_signals = g_pipe_signals + 1; }

// SIGPIPE handled by the test as kordex might have it, for the length of a
// test.
class OwnSigpipe {
 public:
  OwnSigpipe() {
    struct sigaction own {};
    own.sa_handler = count_pipe_signal;
    sigemptyset(&own.sa_mask);
    sigaction(SIGPIPE, &own, &saved_);
  }
  ~OwnSigpipe() { sigaction(SIGPIPE, &saved_, nullptr); }
  OwnSigpipe(const OwnSigpipe&) = delete;
  OwnSigpipe& operator=(const OwnSigpipe&) = delete;

 private:
  struct sigaction saved_ {};
};

void (*sigpipe_handler())(int) {
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler;
}

TEST(HostPrinters, ACommandThatEndsAtOnceOnlyLosesThePrintout) {
  const OwnSigpipe own;
  g_pipe_signals = 0;
  HostPrinters printers = printers_at("|true", "|exit 3");
  const std::string printout = pattern(1 << 20);
  auto first = printers.open_ready(1);
  auto second = printers.open_ready(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The first one closed, the second is still open and still safe.
  first->write(printout);
  first.reset();
  second->write(printout);
  second.reset();
  EXPECT_EQ(g_pipe_signals, 0);
  EXPECT_EQ(sigpipe_handler(), &count_pipe_signal);
}

TEST(HostPrinters, ACommandStartsWithDefaultSignalsAndNoneBlocked) {
  test::HostRig rig;
  const fs::path out = rig.dir() / "out";
  // kordex ignores one signal and blocks another; an open printer ignores
  // SIGPIPE as well. (A shell that clears its signal mask by itself, as
  // dash does, hides a mask passed on.)
  struct sigaction ignore {};
  struct sigaction saved_usr1 {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGUSR1, &ignore, &saved_usr1);
  sigset_t usr2;
  sigset_t saved_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &usr2, &saved_mask);
  HostPrinters printers = printers_at((rig.dir() / "first.txt").string(),
                                      "|grep -E '^Sig(Ign|Blk)' /proc/self/status > '" + out.string() + "'");
  {
    const auto first = printers.open_ready(1);
    const auto second = printers.open_ready(2);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGUSR1, &saved_usr1, nullptr);
  EXPECT_EQ(read_all(out), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(HostPrinters, WhatACommandSaysGoesNowhere) {
  test::HostRig rig;
  const fs::path caught = rig.dir() / "caught";
  HostPrinters printers = printers_at("|cat; echo out; echo err >&2");
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  const int sink = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(sink, STDOUT_FILENO);
  dup2(sink, STDERR_FILENO);
  bool opened = false;
  {
    const auto stream = printers.open_ready(1);
    opened = stream != nullptr;
    if (opened) stream->write("printout\n");
  }
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  close(sink);
  EXPECT_TRUE(opened);
  EXPECT_EQ(read_all(caught), "");
}

}  // namespace
}  // namespace kordex::host
