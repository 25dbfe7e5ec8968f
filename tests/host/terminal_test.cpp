// The terminal renderer and keyboard on a pseudo-terminal: what it writes to
// the terminal, the keys it reads back, resizes, a hang-up and the terminal
// given back as it was found.
#include "host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/terminfo.h"

namespace kordex::host {
namespace {

using namespace std::chrono_literals;

// Runs the terminal code on the slave side of a pseudo-terminal while the test plays the user and
// the screen on the master side. A test fills screen_, start() takes the terminal over, and a
// reader thread gathers the output in written_ under a mutex. Output arrives in its own time, so
// tests search it with a deadline, often from an offset noted before the step so that older output
// cannot satisfy them. Keys and window sizes go in through the master, signals through a pipe. The
// helpers that wait or poll for keys use terminal_, so start() has to come first.
constexpr const char* term_type = "xterm-256color";

// Signals raised from the test's helper threads, with a real wake-up pipe.
class WakingSignals final : public Signals {
 public:
  WakingSignals() {
    // Non-blocking, so raise() cannot hang on a full pipe. Should the pipe fail, both ends are -1
    // and only the pending number is left to tell of a signal.
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~WakingSignals() override {
    for (const int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
  }
  [[nodiscard]] int pending() const override { return pending_.load(); }
  void raise(int signal_number) override {
    // The number is stored before the byte is written, so a waiter woken by the pipe already finds
    // it in pending().
    pending_.store(signal_number);
    const char byte = 1;
    [[maybe_unused]] const auto n = write(pipe_[1], &byte, 1);
  }
  [[nodiscard]] int wake_fd() const override { return pipe_[0]; }
  // Resets the number only; a byte still in the pipe stays until something reads wake_fd().
  void clear() { pending_.store(0); }

 private:
  std::atomic<int> pending_{0};
  int pipe_[2] = {-1, -1};
};

// A terminal on the slave side of a pty; everything written to it is
// collected from the master side by a reader thread, which can also hang the
// terminal up.
class TerminalOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because later setlocale() calls may overwrite what the returned pointer
    // refers to.
    saved_locale_ = std::setlocale(LC_ALL, nullptr);
    utf8_ = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // The stream gets a duplicate, so fclose() in TearDown() leaves slave_ open for its own
    // close().
    output_ = fdopen(dup(slave_), "w");
    ASSERT_NE(output_, nullptr);
    reader_ = std::thread([this] { collect(); });
    // A skip here still runs TearDown(), which joins the reader thread already started.
    if (!read_terminfo(term_type, slave_)) GTEST_SKIP() << "no terminfo entry for " << term_type;
  }

  void TearDown() override {
    // The terminal goes first, while the reader still drains the master, so nothing it writes on
    // the way out can block on a full pty. Only after the join does this thread touch master_,
    // which the reader may have closed and set to -1.
    terminal_.reset();
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
    if (output_ != nullptr) (void)std::fclose(output_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    (void)std::setlocale(LC_ALL, saved_locale_.c_str());
  }

  Terminal& start(bool monochrome = false, const char* type = term_type) {
    terminal_.emplace(screen_, signals_, slave_, output_, type);
    terminal_->take_over(monochrome);
    return *terminal_;
  }

  void put(int row, int column, std::string_view bytes, std::uint8_t attr = 0x07) {
    // The bytes are code page values, one cell each, not UTF-8. The cast keeps those from 0x80 up
    // from turning negative.
    for (const char byte : bytes) screen_.at(row, column++) = Cell{static_cast<std::uint8_t>(byte), attr};
  }

  void type(std::string_view keys) const {
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void resize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The slave is not this process's controlling terminal, so the kernel sends it no SIGWINCH for
    // the new size; tests raise that themselves.
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  std::string written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }

  // Whether needle shows up in what is written after the first `from` bytes.
  bool wait_for_output(const std::string& needle, std::size_t from = 0,
                       std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        const std::lock_guard lock(mutex_);
        // The whole tail is searched each time, so a needle split between two reads is still
        // found.
        if (written_.size() > from && written_.find(needle, from) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Keys the terminal has, gathered by polling until count have come (ten
  // seconds bound a hang).
  std::vector<KeyEvent> poll_keys(std::size_t count) {
    std::vector<KeyEvent> keys;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (terminal_->key_ready()) {
        const KeyEvent peeked = terminal_->peek_key();
        const KeyEvent taken = terminal_->take_key();
        EXPECT_EQ(peeked, taken);
        keys.push_back(taken);
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    return keys;
  }

  // Runs wait_for_key() while a helper thread raises SIGUSR1 once needle is
  // written after what was written so far (or after three seconds if it never
  // is). Answers whether it was seen.
  bool wait_until_written(const std::string& needle) {
    // Noted before the helper starts, so whatever wait_for_key() writes counts and nothing older
    // does.
    const std::size_t from = written().size();
    std::atomic<bool> seen{false};
    std::thread helper([&] {
      seen.store(wait_for_output(needle, from));
      // Raised whether or not the needle came, since otherwise wait_for_key() might not return.
      signals_.raise(SIGUSR1);
    });
    terminal_->wait_for_key();
    helper.join();
    signals_.clear();
    return seen.load();
  }

  // Only asks for the hang-up. The reader thread closes the master itself, so the descriptor is
  // not closed under its own poll() or read().
  void hang_up() { hang_up_.store(true); }

  TextScreen screen_;
  WakingSignals signals_;
  int master_ = -1;
  int slave_ = -1;
  std::FILE* output_ = nullptr;
  std::optional<Terminal> terminal_;
  bool utf8_ = false;

 private:
  void collect() {
    char buffer[4096];
    while (!stop_.load()) {
      if (hang_up_.load() && master_ >= 0) {
        close(master_);
        master_ = -1;
      }
      if (master_ < 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      pollfd readable{master_, POLLIN, 0};
      // The 10 ms limit bounds how long a stop or hang-up request goes unnoticed when the terminal
      // is silent.
      if (poll(&readable, 1, 10) != 1) continue;
      const auto n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      const std::lock_guard lock(mutex_);
      written_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::string saved_locale_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hang_up_{false};
  std::mutex mutex_;
  std::string written_;
};

// Any SGR parameter that sets a colour.
const std::regex colour_sgr(R"(\x1b\[(?:[0-9;]*;)?(?:3[0-8]|4[0-8]|9[0-7]|10[0-7])(?:;[0-9;]*)?m)");

// The parameter must stand whole between separators: "7" is found in ESC[0;7m but not in ESC[97m.
bool has_sgr(const std::string& text, const char* parameter) {
  const std::regex sgr(std::string(R"(\x1b\[(?:[0-9;]*;)?)") + parameter + R"((?:;[0-9;]*)?m)");
  return std::regex_search(text, sgr);
}

TEST_F(TerminalOnPty, ProbeLooksAtTheTerminalWithoutWritingToIt) {
  resize(30, 100);
  struct Case {
    const char* type;
    DisplayProbe expected;  // with the start of its problem
  };
  const std::vector<Case> cases = {
      {term_type, {true, 100, 30, true, ""}},
      {"vt100", {true, 100, 30, false, ""}},
      {"dumb", {false, 0, 0, false, "the terminal type \"dumb\" (TERM) cannot place the cursor"}},
      {"no-such-terminal",
       {false, 0, 0, false, "the terminal type \"no-such-terminal\" (TERM) is not in the terminfo database"}},
  };
  for (const Case& c : cases) {
    // Only constructed and probed, without take_over(), so no output is due.
    Terminal terminal(screen_, signals_, slave_, output_, c.type);
    const DisplayProbe got = terminal.probe();
    EXPECT_EQ(got.usable, c.expected.usable) << c.type;
    EXPECT_EQ(got.columns, c.expected.columns) << c.type;
    EXPECT_EQ(got.rows, c.expected.rows) << c.type;
    EXPECT_EQ(got.colour, c.expected.colour) << c.type;
    EXPECT_EQ(got.problem.substr(0, c.expected.problem.size()), c.expected.problem) << c.type;
    // An empty expected prefix matches any text, so emptiness is compared separately.
    EXPECT_EQ(got.problem.empty(), c.expected.problem.empty()) << c.type;
  }
  int piped[2];
  ASSERT_EQ(pipe(piped), 0);
  const DisplayProbe from_pipe = Terminal(screen_, signals_, piped[0], output_, term_type).probe();
  EXPECT_FALSE(from_pipe.usable);
  EXPECT_EQ(from_pipe.problem.rfind("standard input is not a terminal", 0), 0U) << from_pipe.problem;
  close(piped[0]);
  close(piped[1]);
  // No type given and TERM unset.
  const char* term = std::getenv("TERM");
  // Copied before unsetenv(), after which the pointer from getenv() may no longer be valid.
  const std::string saved = term != nullptr ? term : "";
  unsetenv("TERM");
  const DisplayProbe unset = Terminal(screen_, signals_, slave_, output_, "").probe();
  if (term != nullptr) setenv("TERM", saved.c_str(), 1);
  EXPECT_FALSE(unset.usable);
  EXPECT_EQ(unset.problem.rfind("TERM is not set", 0), 0U) << unset.problem;

  // Silence cannot be waited for, so the reader gets a moment to pick up anything that was sent.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(written(), "");
}

TEST_F(TerminalOnPty, DrawsCodePageGlyphsInColourAndNeverAControlByte) {
  if (!utf8_) GTEST_SKIP() << "no C.UTF-8 locale";
  put(0, 0, "\xC9\xCD\xBB", 0x1F);
  std::string controls;
  // Bytes 0 to 31 fill the second row. They have to come out as glyphs; the text awaited below
  // holds the 31 for bytes 1 to 31.
  for (int byte = 0; byte < 0x20; ++byte) controls.push_back(static_cast<char>(byte));
  put(1, 0, controls);
  start();
  ASSERT_TRUE(wait_for_output("╔═╗"));
  ASSERT_TRUE(wait_for_output("☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"));
  const std::string first = written();
  // Attribute 0x1F is foreground 15 on background 1. Bright white is 90 + 7 = 97; blue is 1 on the
  // PC but 4 in ANSI, so the background is 40 + 4 = 44.
  EXPECT_TRUE(has_sgr(first, "97")) << "bright white as colour 15";
  EXPECT_TRUE(has_sgr(first, "44")) << "blue background";
  for (const char byte : first) {
    const auto b = static_cast<unsigned char>(byte);
    // Backspace, tab, line feed, return and escape may be sent to move the cursor, so only the
    // other control bytes count as leaks.
    const bool movement = b == '\b' || b == '\t' || b == '\n' || b == '\r' || b == 0x1B;
    EXPECT_FALSE(b < 0x20 && !movement) << "control byte " << int{b} << " sent";
  }

  put(5, 10, "Changed");
  terminal_->flush(true);
  EXPECT_TRUE(wait_for_output("Changed", first.size()));

  const std::size_t before_bell = written().size();
  terminal_->bell();
  EXPECT_TRUE(wait_for_output("\a", before_bell));
}

TEST_F(TerminalOnPty, MonochromeUsesVideoAttributesAndNoColour) {
  // On a monochrome adapter 0x70 is reverse, 0x01 underlined and 0x0F bright, which must appear as
  // SGR 7, 4 and 1.
  put(0, 0, "REVERSE", 0x70);
  put(1, 0, "UNDERLINE", 0x01);
  put(2, 0, "BRIGHT", 0x0F);
  start(/*monochrome=*/true);
  ASSERT_TRUE(wait_for_output("BRIGHT"));
  const std::string shown = written();
  EXPECT_TRUE(has_sgr(shown, "7"));
  EXPECT_TRUE(has_sgr(shown, "4"));
  EXPECT_TRUE(has_sgr(shown, "1"));
  EXPECT_FALSE(std::regex_search(shown, colour_sgr));
}

TEST_F(TerminalOnPty, WithoutUtf8FramesUseTheLineDrawingSet) {
  const char* const saved = std::getenv("LC_ALL");
  const std::string saved_value = saved != nullptr ? saved : "";
  // Both the environment and the locale in force are switched. The variable is put back before the
  // first assertion that could leave the test; TearDown() restores the locale.
  setenv("LC_ALL", "C", 1);
  (void)std::setlocale(LC_ALL, "C");
  put(0, 0, "\xC9\xCD\xBB");
  // Byte 0x82 is é in the code page. It has no ASCII form, so the plain letter e is expected.
  put(1, 0, "caf\x82");
  start();
  const bool drawn = wait_for_output("cafe");
  if (saved != nullptr) {
    setenv("LC_ALL", saved_value.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  ASSERT_TRUE(drawn);
  const std::string shown = written();
  // xterm's line drawing switched on, perhaps a colour set, then the frame.
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\x1b\(0(?:\x1b\[[0-9;]*m)*lqk)"))) << shown;
  for (const char byte : shown) EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
}

TEST_F(TerminalOnPty, ReadsKeysAsBiosEvents) {
  start();
  // xterm's cursor-up and F5 in keypad mode, Ctrl+C, é in UTF-8, then Esc on
  // its own.
  type("\x1bOAa\r\x03\xC3\xA9\x1b[15~");
  // Each event is a character and a scan code. Cursor-up and F5 have character 0; é arrives as two
  // UTF-8 bytes but becomes the single code page byte 0x82, with scan code 0.
  const std::vector<KeyEvent> expected = {{0x00, 0x48}, {'a', 0x1E},  {0x0D, 0x1C},
                                          {0x03, 0x2E}, {0x82, 0x00}, {0x00, 0x3F}};
  EXPECT_EQ(poll_keys(expected.size()), expected);
  // Esc also begins the sequences above, so it can count as a key only once nothing follows it;
  // poll_keys() allows a second for that.
  type("\x1b");
  EXPECT_EQ(poll_keys(1), (std::vector<KeyEvent>{{0x1B, 0x01}}));
  EXPECT_FALSE(terminal_->key_ready());
}

TEST_F(TerminalOnPty, TheKeypadTypesItsDigitsAndAltKeysAreTheBiosOnes) {
  // What the keypad sends in application mode (xterm, tmux and screen; the
  // linux console's centre key with Num Lock off), and Alt with a key, to the
  // BIOS key of the PC keyboard with Num Lock on.
  struct Case {
    const char* sequence;
    KeyEvent key;
  };
  const Case keypad[] = {
      {"\x1bOp", {'0', 0x52}}, {"\x1bOq", {'1', 0x4F}}, {"\x1bOr", {'2', 0x50}}, {"\x1bOs", {'3', 0x51}},
      {"\x1bOt", {'4', 0x4B}}, {"\x1bOu", {'5', 0x4C}}, {"\x1bOv", {'6', 0x4D}}, {"\x1bOw", {'7', 0x47}},
      {"\x1bOx", {'8', 0x48}}, {"\x1bOy", {'9', 0x49}}, {"\x1bOn", {'.', 0x53}}, {"\x1bOk", {'+', 0x4E}},
      {"\x1bOm", {'-', 0x4A}}, {"\x1bOj", {'*', 0x37}}, {"\x1bOo", {'/', 0x35}}, {"\x1bOM", {0x0D, 0x1C}},
  };
  const Case alt[] = {
      {"\x1b"
       "a",
       {0x00, 0x1E}},
      {"\x1bQ", {0x00, 0x10}},
      {"\x1bx", {0x00, 0x2D}},
      {"\x1b"
       "1",
       {0x00, 0x78}},
      {"\x1b"
       "0",
       {0x00, 0x81}},
      {"\x1b-", {0x00, 0x82}},
      {"\x1b=", {0x00, 0x83}},
  };
  for (const char* kind : {"xterm-256color", "screen", "tmux-256color", "linux"}) {
    if (!read_terminfo(kind, slave_)) continue;  // not every system has every description
    terminal_.reset();
    start(false, kind);
    for (const auto& table : {std::span<const Case>(keypad), std::span<const Case>(alt)}) {
      for (const Case& c : table) {
        type(c.sequence);
        EXPECT_EQ(poll_keys(1), std::vector<KeyEvent>{c.key}) << kind << ": " << c.sequence + 1;
      }
    }
    // The linux console's keypad 5 with Num Lock off: its description's
    // centre key.
    if (std::string_view(kind) == "linux") {
      type("\x1b[G");
      EXPECT_EQ(poll_keys(1), (std::vector<KeyEvent>{{'5', 0x4C}})) << kind;
    }
    // Esc and a key typed after it, well beyond the Esc delay: two keys.
    type("\x1b");
    EXPECT_EQ(poll_keys(1), (std::vector<KeyEvent>{{0x1B, 0x01}})) << kind;
    type("a");
    EXPECT_EQ(poll_keys(1), (std::vector<KeyEvent>{{'a', 0x1E}})) << kind;
  }
}

TEST_F(TerminalOnPty, WaitEndsOnAKeyOrASignal) {
  start();
  // Typed from another thread because wait_for_key() blocks this one; the delay lets the wait
  // begin first.
  std::thread typist([this] {
    std::this_thread::sleep_for(50ms);
    type("x");
  });
  terminal_->wait_for_key();
  typist.join();
  ASSERT_TRUE(terminal_->key_ready());
  EXPECT_EQ(terminal_->take_key(), (KeyEvent{'x', 0x2D}));

  std::thread raiser([this] {
    std::this_thread::sleep_for(50ms);
    signals_.raise(SIGTERM);
  });
  terminal_->wait_for_key();
  raiser.join();
  EXPECT_EQ(signals_.pending(), SIGTERM);
  EXPECT_FALSE(terminal_->key_ready());
}

TEST_F(TerminalOnPty, HangUpWhileWaitingCountsAsSighup) {
  start();
  // Should the hang-up go unnoticed, a watchdog ends the wait with another
  // signal instead of letting the test hang.
  std::mutex mutex;
  std::condition_variable done;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate covers spurious wake-ups and a notification sent before this wait begins.
    if (!done.wait_for(lock, 5s, [&] { return returned; })) signals_.raise(SIGALRM);
  });
  std::thread hanger([this] {
    std::this_thread::sleep_for(50ms);
    hang_up();
  });
  terminal_->wait_for_key();
  // No thread of the test raises SIGHUP, so finding it here means the terminal reported the
  // hang-up itself.
  const int seen = signals_.pending();
  {
    const std::lock_guard lock(mutex);
    returned = true;
  }
  done.notify_one();
  watchdog.join();
  hanger.join();
  EXPECT_EQ(seen, SIGHUP);
}

TEST_F(TerminalOnPty, ResizeTooSmallShowsTheNoticeUntilLargeEnough) {
  if (!utf8_) GTEST_SKIP() << "no C.UTF-8 locale";
  put(0, 0, "\xC9\xCD\xBB");
  start();
  ASSERT_TRUE(wait_for_output("╔═╗"));
  resize(20, 60);
  (void)std::raise(SIGWINCH);  // as the terminal would; the wait also looks by itself
  EXPECT_TRUE(wait_until_written(std::string(Terminal::too_small_notice)));
  resize(30, 100);
  // The frame was already written once before the resize; only a fresh drawing of it counts here.
  EXPECT_TRUE(wait_until_written("╔═╗"));
}

TEST_F(TerminalOnPty, KeysTypedWhileTheNoticeShowsAreDropped) {
  Terminal& terminal = start();
  // One row short of 25 is enough to bring up the notice.
  resize(24, 80);
  (void)std::raise(SIGWINCH);
  ASSERT_TRUE(wait_until_written(std::string(Terminal::too_small_notice)));
  type("ab");
  // Polled until they have surely been read: none is handed on.
  EXPECT_TRUE(poll_keys(1).empty());
  EXPECT_TRUE(wait_for_output("\a"));  // each is answered with a bell
  resize(25, 80);
  (void)std::raise(SIGWINCH);
  type("c");
  const std::vector<KeyEvent> keys = poll_keys(1);
  // Exactly one key, the c: neither a nor b was kept back and delivered once the screen fitted
  // again.
  ASSERT_EQ(keys.size(), 1U);
  EXPECT_EQ(keys[0].ch, 'c');
  EXPECT_FALSE(terminal.key_ready());
}

TEST_F(TerminalOnPty, AStatusLineGoesBelowTheScreenWhenThereIsRoom) {
  // One row more than the 25 of the screen, which leaves row 26 for the status.
  resize(26, 90);
  std::string status = "simulated card: pass lamp off";
  Terminal& terminal = start();
  terminal.set_status_line([&status] { return status; });
  terminal.flush(true);
  EXPECT_TRUE(wait_for_output("simulated card: pass lamp off"));
  status = "simulated card: pass lamp ON";
  // The two texts differ from "off" onwards, and o and f both change, so O and N are written next
  // to each other.
  const std::size_t from = written().size();
  terminal.flush(true);
  // Only what changed is written again.
  EXPECT_TRUE(wait_for_output("ON", from));
}

TEST_F(TerminalOnPty, RestoreGivesTheTerminalBackAndTakeOverResumes) {
  termios found{};
  ASSERT_EQ(tcgetattr(slave_, &found), 0);
  {
    Terminal never_used(screen_, signals_, slave_, output_, term_type);
    // Nothing was taken over, so nothing is to be given back. Had this changed the settings, the
    // comparison with those found at the start would fail below.
    never_used.restore();
  }
  put(0, 0, "RESUMED");
  Terminal& terminal = start();
  ASSERT_TRUE(wait_for_output("RESUMED"));
  termios running{};
  ASSERT_EQ(tcgetattr(slave_, &running), 0);
  // Keys must arrive one by one, without echo, and Ctrl+C as a byte rather than a signal.
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG), 0U);

  terminal.restore();
  // The second call must change nothing.
  terminal.restore();
  termios restored{};
  ASSERT_EQ(tcgetattr(slave_, &restored), 0);
  EXPECT_EQ(restored.c_lflag, found.c_lflag);
  EXPECT_EQ(restored.c_iflag, found.c_iflag);
  EXPECT_EQ(restored.c_oflag, found.c_oflag);

  const std::size_t before = written().size();
  terminal.take_over(false);
  // The cells have not changed since they were last drawn, so the text appears again only if
  // take_over() redraws regardless of what it had shown.
  EXPECT_TRUE(wait_for_output("RESUMED", before)) << "the whole screen drawn again";
  ASSERT_EQ(tcgetattr(slave_, &running), 0);
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG), 0U);
}

}  // namespace
}  // namespace kordex::host
