// kordex: builds the host objects from the command line, then runs the
// program on them.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/programmer.h"
#include "catalogue/device_list.h"
#include "guardian/card_reset.h"
#include "host/card_lock.h"
#include "host/directory_lock.h"
#include "host/guardian.h"
#include "host/headless.h"
#include "host/host.h"
#include "host/io_port_bus.h"
#include "host/options.h"
#include "host/quoted.h"
#include "host/start_key_keyboard.h"
#include "host/terminal.h"
#include "job/io_base.h"
#include "job/settings_files.h"
#include "record/production_record.h"
#include "record/record_command.h"
#include "run/recipe.h"
#include "run/run_command.h"
#include "run/run_request.h"
#include "sim/sim_bench.h"
#include "sim/sim_card.h"
#include "sim/sim_command.h"
#include "sim/sim_directory.h"

namespace fs = std::filesystem;
using namespace kordex;

namespace {

// Test hook: KORDEX_TEST_CRASH=segv, abort or throw makes the screen program
// crash that way at the first key it takes, when the terminal is taken over,
// and internal makes it end with its internal error, so that the end-to-end
// tests can see the terminal given back and the card reset by the guardian.
// Unset (or any other value) it does nothing.
enum class TestCrash { none, segv, abort, uncaught, internal };

TestCrash test_crash_from_environment() {
  const char* how = std::getenv("KORDEX_TEST_CRASH");
  if (how == nullptr) return TestCrash::none;
  const std::string_view value(how);
  if (value == "segv") return TestCrash::segv;
  if (value == "abort") return TestCrash::abort;
  if (value == "throw") return TestCrash::uncaught;
  if (value == "internal") return TestCrash::internal;
  return TestCrash::none;
}

// Thrown by the test hook: nothing in the program catches it.
struct TestCrashThrown {};

class CrashAtFirstKey final : public host::Keyboard {
 public:
  CrashAtFirstKey(host::Keyboard& keys, TestCrash how) : keys_(keys), how_(how) {}
  bool key_ready() override { return keys_.key_ready(); }
  host::KeyEvent peek_key() override { return keys_.peek_key(); }
  host::KeyEvent take_key() override {
    switch (how_) {
      case TestCrash::segv: {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer build checks every store and would end at this one
        // itself: the signal a fault raises, without the fault.
        (void)raise(SIGSEGV);
#else
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;  // NOLINT(clang-analyzer-core.NullDereference): the crash asked for
#endif
        break;
      }
      case TestCrash::abort:
        std::abort();
      case TestCrash::uncaught:
        throw TestCrashThrown{};
      case TestCrash::internal:
        throw std::runtime_error("the crash asked for");
      case TestCrash::none:
        break;
    }
    return keys_.take_key();
  }
  void wait_for_key() override { keys_.wait_for_key(); }

 private:
  host::Keyboard& keys_;
  TestCrash how_;
};

// The simulated card's bench, set up from its directory before the screen is
// taken over; nullopt with `error` naming what is wrong.
struct SimulatedCard {
  sim::SimDirectory directory;
  sim::SimDirectory::Lock lock;
  sim::SimBench bench;
  // The card's registers and record, in the bench; taken over by this run.
  sim::CardStateFile state;
};

std::optional<SimulatedCard> open_simulated_card(const host::Options& options, host::LockRefusal& failure) {
  sim::SimDirectory directory(options.sim_dir ? *options.sim_dir : sim::default_sim_directory());
  std::string& error = failure.line;
  if (error = directory.create(); !error.empty()) return std::nullopt;
  auto lock = directory.take_card(failure);
  if (!lock) return std::nullopt;
  const catalogue::DeviceCatalogue catalogue;
  auto setup = directory.load_setup(catalogue, error);
  if (!setup) return std::nullopt;
  auto state = directory.open_card_state(error);
  if (!state) return std::nullopt;
  // A card an earlier run left powered is counted in this run's record.
  (void)sim::take_over(state->state(), static_cast<std::int32_t>(getpid()));
  return SimulatedCard{directory, std::move(*lock), sim::SimBench(directory, *setup), std::move(*state)};
}

// The status of the internal-error exit: the card is left to the guardian.
constexpr int internal_error_status = 70;

// The end of a run that reset the card itself: its guardian goes without
// touching it, before the exit status is seen, and the bench's card names no
// driver any more. After an internal error the guardian is left to reset the
// card once this process ends.
void let_guardian_go(host::Guardian& guardian, std::optional<SimulatedCard>& simulated) {
  guardian.finish();
  if (simulated) simulated->state.state().driver_pid = simulated->state.state().guardian_pid = 0;
}

// The card's guardian, forked once the ports are granted, root given up and
// the card locked, before the screen is taken over; nullopt with `error`.
std::optional<host::Guardian> start_guardian(std::optional<SimulatedCard>& simulated, std::string& error) {
  std::optional<host::Guardian> guardian =
      simulated ? host::Guardian::start(
                      guardian::simulated_card_reset(simulated->directory, simulated->state.state()), error)
                : host::Guardian::start(guardian::real_card_reset(host::card_lock_directory()), error);
  if (guardian && simulated)
    simulated->state.state().guardian_pid = static_cast<std::int32_t>(guardian->pid());
  return guardian;
}

// The simulated card over the bench's card state, attached to its bench.
sim::SimCard& attach_sim_card(std::optional<sim::SimCard>& card, host::TickSource& ticks,
                              SimulatedCard& simulated) {
  card.emplace(ticks, simulated.bench.card_settings(), simulated.state.state());
  simulated.bench.attach(*card);
  return *card;
}

// What the simulated card saw of unsafe handling, and what its bench could
// not do, on standard error once the run is over.
void report_sim_card(sim::SimCard& card, const SimulatedCard& simulated) {
  card.check_at_exit();
  for (const sim::Violation& v : card.violations()) std::cerr << describe(v) << '\n';
  for (const std::string& line : simulated.bench.problems()) std::cerr << "kordex: " << line << '\n';
}

// The ports of the real card granted and root given up at once, before any
// file is looked at or written; empty, or the line that says why not.
std::string take_card_ports() {
  std::string failure = host::acquire_card_ports();
  if (failure.empty()) failure = host::drop_privileges();
  return failure;
}

// The drive table of the run: C: the start directory, the --drive mappings,
// and the start directory made the current drive and directory.
host::DriveTable start_drives(const host::Options& options, fs::path& start_dir) {
  std::error_code ec;
  start_dir = fs::current_path(ec);
  host::DriveTable drives = host::DriveTable::standard(ec ? fs::path("/") : start_dir);
  for (const auto& [letter, dir] : options.drives) drives.map(letter, dir);
  if (const auto where = drives.locate(start_dir)) {
    drives.select_drive(where->drive);
    drives.change_directory(where->directory);
  }
  return drives;
}

std::unique_ptr<host::TickSource> tick_source(const host::Options& options) {
  if (options.sim_speed == host::SimSpeed::virtual_time) return std::make_unique<host::VirtualTickSource>();
  return std::make_unique<host::RealTickSource>();
}

// The real card's lock at the I/O base the settings files of the current
// drive and directory give, as the program reads them; none, with
// `refusal`, when another kordex holds it or it cannot be had.
std::optional<host::CardLocks> lock_real_card(const host::DriveTable& drives, host::LockRefusal& refusal) {
  const char drive = drives.current_drive();
  const auto index =
      job::read_settings_values(drives, drive, drives.current_directory(drive)).io_base_index();
  const job::IoBase base = index ? job::IoBase{*index} : job::IoBase{};
  host::CardLocks locks(host::card_lock_directory());
  if (!locks.hold(base.base(), refusal)) return std::nullopt;
  return locks;
}

// Whether the simulated card's bench is still to be made, at its first
// start: then the program ends with first_bench_line().
bool bench_is_new(const host::Options& options) {
  const fs::path bench = options.sim_dir ? fs::path(*options.sim_dir) : sim::default_sim_directory();
  std::error_code ec;
  return !bench.empty() && !fs::exists(bench, ec) && !ec;
}

// The one line a newcomer gets after the first start on a new bench, when
// standard error is a terminal.
std::string first_bench_line(const fs::path& bench) {
  return "kordex: the simulated card's bench is new, in " + host::printable(bench.string()) +
         "; press F12 for the programmer's start key (or run kordex sim press)";
}

// Writing what was asked for to standard output failed (closed, full): one
// line and status 1, as other tools do.
int output_written(int status) {
  std::cout.flush();
  if (std::cout) return status;
  const int error = errno;
  std::cerr << "kordex: standard output: " << std::strerror(error != 0 ? error : EIO) << '\n';
  return 1;
}

// kordex run: one gang job without the screen, on the card the host
// options name. Status 2 for bad arguments (nothing touched), 3 when the
// card cannot be had.
int run_main(const std::vector<std::string>& words) {
  const run::ParsedRun parsed = run::parse_run_words(words);
  for (const std::string& w : words) {
    if (w == "--help") {
      std::cout << run::run_usage_text();
      return output_written(0);
    }
  }
  if (!parsed.error.empty()) {
    std::cerr << "kordex run: " << parsed.error << '\n';
    return run::status_bad_request;
  }
  const host::ParsedOptions host_options = host::parse_options(parsed.host_words);
  if (!host_options.error.empty()) {
    std::cerr << host_options.error << '\n';
    return run::status_bad_request;
  }
  const host::Options& options = host_options.options;
  if (options.card == host::CardKind::ports) {
    if (const std::string failure = take_card_ports(); !failure.empty()) {
      std::cerr << failure << '\n';
      return run::status_card_unusable;
    }
  }
  fs::path start_dir;
  host::DriveTable drives = start_drives(options, start_dir);
  // One kordex per card: the real one at the base the settings files give,
  // locked before any port is touched.
  std::optional<host::CardLocks> card_locks;
  if (options.card == host::CardKind::ports) {
    host::LockRefusal refusal;
    card_locks = lock_real_card(drives, refusal);
    if (!card_locks) {
      std::cerr << "kordex run: " << refusal.line << '\n';
      return run::status_card_unusable;
    }
  }
  // The start directory holds the settings and, for a large job, the disk
  // buffer: one kordex there at a time.
  std::string failure;
  auto directory_lock = host::lock_directory(start_dir, failure);
  if (!directory_lock) {
    std::cerr << "kordex run: " << failure << '\n';
    return run::status_card_unusable;
  }
  host::LockRefusal sim_failure;
  std::optional<SimulatedCard> simulated =
      options.card == host::CardKind::sim ? open_simulated_card(options, sim_failure) : std::nullopt;
  if (options.card == host::CardKind::sim && !simulated) {
    std::cerr << "kordex run: " << sim_failure.line << '\n';
    return run::status_card_unusable;
  }
  std::optional<host::Guardian> guardian = start_guardian(simulated, failure);
  if (!guardian) {
    std::cerr << "kordex run: " << failure << '\n';
    return run::status_card_unusable;
  }

  // A write to a pipe whose reader has gone fails with EPIPE rather than
  // ending kordex with the card powered: the job stops on it, and on the
  // output's watch, at its next safe point.
  struct sigaction ignore_pipe {};
  ignore_pipe.sa_handler = SIG_IGN;
  (void)sigaction(SIGPIPE, &ignore_pipe, nullptr);
  host::DescriptorWatch output_watch(STDOUT_FILENO);

  host::TextScreen screen;
  host::NoDisplay display;
  host::NoKeyboard keyboard;
  host::ProcessSignals signals;
  std::unique_ptr<host::TickSource> ticks = tick_source(options);
  host::ExitSeam exit_seam;
  host::IoPortBus card_ports(*ticks);
  std::optional<sim::SimCard> sim_card;
  host::PortBus* bus = &card_ports;
  if (simulated) bus = &attach_sim_card(sim_card, *ticks, *simulated);
  host::Host host{screen,    display, keyboard,  *ticks,       signals, drives,
                  exit_seam, *bus,    std::cout, std::nullopt, {}};
  host.guardian = &*guardian;
  if (simulated) host.bench = &simulated->bench;
  host.pause_polling = simulated.has_value();
  host.record_path = record::default_record_path();
  if (options.memory_kb) host.memory_cap_bytes = *options.memory_kb * 1024U;

  int status = 0;
  try {
    status = run::run_gang_job(host, parsed.request,
                               {std::cout, std::cerr, isatty(STDERR_FILENO) != 0, &output_watch});
  } catch (const host::ProgramExit& end) {
    status = end.status;
  } catch (const std::exception& problem) {
    std::cerr << "kordex run: internal error: " << problem.what() << '\n';
    status = internal_error_status;
  }
  if (status != internal_error_status) let_guardian_go(*guardian, simulated);
  if (sim_card) report_sim_card(*sim_card, *simulated);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const TestCrash test_crash = test_crash_from_environment();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The options before "sim" are kordex sim's too, and it refuses those it
  // does not take.
  if (const auto sim_words = host::sim_command_words(args)) {
    return sim::run_sim_command(*sim_words, std::cout, std::cerr);
  }
  if (const auto run_words = host::verb_words(args, "run")) return run_main(*run_words);
  if (const auto recipe_words = host::verb_words(args, "recipe")) {
    return run::run_recipe_command(*recipe_words, std::cout, std::cerr);
  }
  // The reports of the production record; the same holds for the options
  // before "record".
  if (const auto record_words = host::record_command_words(args)) {
    return record::run_record_command(*record_words, std::cout, std::cerr, record::default_record_path());
  }
  const host::ParsedOptions parsed = host::parse_options(args);
  if (!parsed.error.empty()) {
    std::cerr << parsed.error << '\n';
    return 2;
  }
  const host::Options& options = parsed.options;
  if (options.help) {
    std::cout << host::usage_text();
    return output_written(0);
  }
  if (options.version) {
    std::cout << "kordex " << KORDEX_VERSION << '\n';
    return output_written(0);
  }
  if (options.list_devices) {
    catalogue::list_devices(catalogue::DeviceCatalogue{}, std::cout);
    return output_written(0);
  }
  // The real card: the ports are asked for before anything of the run, and
  // root is given up at once, before any file is looked at or written.
  const bool real_card = options.card == host::CardKind::ports;
  if (real_card) {
    if (const std::string failure = take_card_ports(); !failure.empty()) {
      std::cerr << failure << '\n';
      return 2;
    }
  }

  fs::path start_dir;
  host::DriveTable drives = start_drives(options, start_dir);
  // One kordex per real card: the card at the base the settings files give,
  // as the program reads them, is locked before anything else of the run.
  std::optional<host::CardLocks> card_locks;
  if (real_card) {
    host::LockRefusal refusal;
    card_locks = lock_real_card(drives, refusal);
    if (!card_locks) {
      std::cerr << "kordex: " << refusal.line << '\n';
      return refusal.held ? host::card_in_use_status : 1;
    }
  }
  // One kordex per directory that holds its settings or a disk buffer: the
  // start directory (C:) and D: to F:, before anything is touched.
  std::vector<host::DirectoryLock> directory_locks;
  std::vector<fs::path> locked;
  for (const char letter : {'C', 'D', 'E', 'F'}) {
    const auto root = drives.root(letter);
    if (!root) continue;
    // Two letters for one directory take one lock.
    bool same = false;
    std::error_code same_ec;
    for (const fs::path& other : locked) same = same || fs::equivalent(other, *root, same_ec);
    if (same) continue;
    locked.push_back(*root);
    std::string failure;
    auto lock = host::lock_directory(*root, failure);
    if (!lock) {
      std::cerr << "kordex: " << failure << '\n';
      return 1;
    }
    directory_locks.push_back(std::move(*lock));
  }

  const bool new_bench = options.card == host::CardKind::sim && bench_is_new(options);
  // A bench another kordex drives is the one refusal with status 3; any
  // other problem of the bench is status 1.
  host::LockRefusal sim_failure;
  std::optional<SimulatedCard> simulated =
      options.card == host::CardKind::sim ? open_simulated_card(options, sim_failure) : std::nullopt;
  if (options.card == host::CardKind::sim && !simulated) {
    std::cerr << "kordex: " << sim_failure.line << '\n';
    return sim_failure.held ? host::card_in_use_status : 1;
  }
  std::string guardian_failure;
  std::optional<host::Guardian> guardian = start_guardian(simulated, guardian_failure);
  if (!guardian) {
    std::cerr << "kordex: " << guardian_failure << '\n';
    return 1;
  }

  host::TextScreen screen;
  host::ProcessSignals signals;
  host::Terminal terminal(screen, signals);
  std::unique_ptr<host::TickSource> ticks = tick_source(options);
  host::ExitSeam exit_seam;
  // The card: the real one on the I/O ports, or the simulated one with F12
  // as its start key.
  host::IoPortBus card_ports(*ticks);
  std::optional<sim::SimCard> sim_card;
  std::optional<host::StartKeyKeyboard> bench_keys;
  host::PortBus* bus = &card_ports;
  host::Keyboard* keyboard = &terminal;
  if (simulated) {
    attach_sim_card(sim_card, *ticks, *simulated);
    bench_keys.emplace(terminal, [&sim_card] { sim_card->press_start_key(); });
    bus = &*sim_card;
    keyboard = &*bench_keys;
    terminal.set_status_line([&sim_card] { return sim_card->front_panel(); });
  }
  std::optional<CrashAtFirstKey> crashing_keys;
  if (test_crash != TestCrash::none) {
    crashing_keys.emplace(*keyboard, test_crash);
    keyboard = &*crashing_keys;
  }
  host::Host host{screen,    terminal, *keyboard, *ticks,       signals, drives,
                  exit_seam, *bus,     std::cout, std::nullopt, {}};
  if (simulated) host.bench = &simulated->bench;
  if (card_locks) host.card_locks = &*card_locks;
  host.guardian = &*guardian;
  host::HostProcesses processes(terminal);
  host.processes = &processes;
  host::HostPrinters printers(options.printers);
  host.printers = &printers;
  // An operation's prompt polls the simulated card and the keyboard by
  // turns: a pause a round keeps it from spinning the processor (the real
  // card is polled without one).
  host.pause_polling = simulated.has_value();
  host.record_path = record::default_record_path();
  if (options.memory_kb) host.memory_cap_bytes = *options.memory_kb * 1024U;

  int status = 0;
  try {
    app::Programmer programmer(host, options.words);
    programmer.run();
  } catch (const host::ProgramExit& end) {
    status = end.status;
  } catch (const std::exception& failure) {
    terminal.restore();
    std::cerr << "kordex: internal error: " << failure.what() << '\n';
    status = internal_error_status;
  }
  terminal.restore();
  if (status != internal_error_status) {
    let_guardian_go(*guardian, simulated);
    for (const std::string& line : exit_seam.deferred_error_lines()) std::cerr << line << '\n';
  }
  // After the screen is given back.
  if (sim_card) {
    report_sim_card(*sim_card, *simulated);
    if (new_bench && isatty(STDERR_FILENO) != 0)
      std::cerr << first_bench_line(simulated->directory.path()) << '\n';
  }
  return status;
}
