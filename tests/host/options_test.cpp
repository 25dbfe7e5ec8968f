// The command line: the program's own words pass through, host options are
// parsed, an unknown "--" option is one line of error.
#include "host/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kordex::host {
namespace {

// Checks how the command line is read, from plain word lists and without starting the program.
// parse_options gives the options together with an error that is empty on success;
// sim_command_words and record_command_words decide whether the line is their command and which
// words go on to it. An option's value may follow "=" or stand as the next word, and the second
// form is joined into the first, so later stages see one spelling. Most tests are tables whose
// rows are parsed independently.
TEST(Options, ParsesHostOptionsAndKeepsEveryWord) {
  const auto parsed = parse_options(
      {"/bw", "junk", "--memory=64", "--drive=d:/tmp/x", "--sim-speed=virtual", "--drive=F:rel"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.words.size(), 6U);
  EXPECT_EQ(o.words[0], "/bw");
  EXPECT_EQ(o.memory_kb, 64U);
  ASSERT_EQ(o.drives.size(), 2U);
  EXPECT_EQ(o.drives[0].first, 'D');
  EXPECT_EQ(o.drives[0].second, "/tmp/x");
  EXPECT_EQ(o.drives[1].first, 'F');
  EXPECT_EQ(o.sim_speed, SimSpeed::virtual_time);
  EXPECT_FALSE(o.help);
}

// The limits are tried just past their ends: 4194305 KB is one over the largest size, which the
// next test accepts, and printers 0 and 4 lie either side of 1 to 3. "--lpt=12:/x" must not be
// read as printer 1, and "--help=yes" is unknown because --help takes no value.
TEST(Options, RefusesWhatItDoesNotKnowInOneLine) {
  struct Case {
    const char* arg;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"--frobnicate", "unknown option --frobnicate"},
      {"--memory=", "--memory"},
      {"--memory=12k", "--memory"},
      {"--drive=7:/x", "--drive"},
      {"--drive=C", "--drive"},
      {"--sim-speed=fast", "--sim-speed"},
      {"--help=yes", "unknown option"},
      {"--card=real", "--card must be sim or ports"},
      {"--card", "unknown option --card"},  // no value follows
      {"--memory=4194305", "--memory needs a size in KB from 0 to 4194304"},
      {"--lpt=4:/x", "--lpt needs a printer 1 to 3 and a destination"},
      {"--lpt=0:/x", "--lpt needs a printer 1 to 3"},
      {"--lpt=1:", "--lpt needs"},
      {"--lpt=x", "--lpt needs"},
      {"--lpt=12:/x", "--lpt needs"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_options({c.arg});
    // Each row gives only the telling part of the message, so the rest of the wording can change
    // without touching the table.
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << c.arg << ": " << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
  }
}

TEST(Options, AValueMayFollowAsTheNextWord) {
  const auto parsed = parse_options({"--card", "ports", "--sim-dir", "bench", "--memory", "4194304", "/BW"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.card, CardKind::ports);
  EXPECT_EQ(parsed.options.sim_dir, "bench");
  EXPECT_EQ(parsed.options.memory_kb, 4194304U);
  // Seven words come back as four: each option is joined to its value by "=", and /BW stays as it
  // was.
  EXPECT_EQ(parsed.options.words,
            (std::vector<std::string>{"--card=ports", "--sim-dir=bench", "--memory=4194304", "/BW"}));
}

// Printer n is entry n - 1, and printers not named keep their defaults. In the last row printer 2
// is set twice and "C:/b" replaces "/a"; only the first colon ends the number, so the one in
// "C:/b" stays in the destination.
TEST(Options, LptSetsOnePrinterAndTheLastOneCounts) {
  struct Case {
    std::vector<std::string> args;
    PrinterDestinations printers;
  };
  const std::vector<Case> cases = {
      {{}, {"/dev/lp0", "/dev/lp1", "/dev/lp2"}},
      {{"--lpt=1:/x"}, {"/x", "/dev/lp1", "/dev/lp2"}},
      {{"--lpt", "3:|lp"}, {"/dev/lp0", "/dev/lp1", "|lp"}},
      {{"--lpt=2:/a", "--lpt=1:|cat > out", "--lpt", "2:C:/b"}, {"|cat > out", "C:/b", "/dev/lp2"}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_options(c.args);
    EXPECT_EQ(parsed.error, "") << c.args.size();
    EXPECT_EQ(parsed.options.printers, c.printers) << c.args.size();
  }
}

TEST(Options, OptionsBeforeSimGoToKordexSim) {
  struct Case {
    std::vector<std::string> args;
    // nullopt means the line is not a sim command, which differs from a sim command with an empty
    // list of words.
    std::optional<std::vector<std::string>> sim_words;
  };
  // Only options, with their values, may stand before the verb: /BW is neither, so the "sim" after
  // it is an ordinary word. In "--card sim sim insert" the first "sim" is the value of --card and
  // the second is the verb. Options from before the verb go ahead of the words after it.
  const std::vector<Case> cases = {
      {{"sim", "status"}, {{"status"}}},
      {{"--sim-dir=DIR", "sim", "status"}, {{"--sim-dir=DIR", "status"}}},
      {{"--sim-dir", "DIR", "sim", "status"}, {{"--sim-dir=DIR", "status"}}},
      // kordex sim refuses what it does not take.
      {{"--card=sim", "sim", "status"}, {{"--card=sim", "status"}}},
      // "sim" as an option's value is no command.
      {{"--card", "sim"}, std::nullopt},
      {{"--card", "sim", "sim", "insert", "1", "auto"}, {{"--card=sim", "insert", "1", "auto"}}},
      {{"/BW", "sim"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sim_command_words(c.args), c.sim_words) << c.args.size();
}

TEST(Options, OptionsBeforeRecordGoToKordexRecord) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> record_words;
  };
  // In the first row the inner braces make a list that is present but empty: "record" alone is
  // still the command.
  const std::vector<Case> cases = {
      {{"record"}, {{}}},
      {{"record", "--since", "2026-12-01", "--marginal", "5"}, {{"--since=2026-12-01", "--marginal=5"}}},
      {{"--record", "line1.sqlite", "record", "--csv"}, {{"--record=line1.sqlite", "--csv"}}},
      // A record's path is no verb, and the other verb is not this one.
      {{"--record", "record"}, std::nullopt},
      {{"sim", "record"}, std::nullopt},
      {{"/BW", "record"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(record_command_words(c.args), c.record_words) << c.args.size();
  EXPECT_EQ(sim_command_words({"record", "sim"}), std::nullopt);
}

TEST(Options, DefaultsAreRealTimeWithNoCap) {
  const auto parsed = parse_options({});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.sim_speed, SimSpeed::real);
  EXPECT_EQ(parsed.options.card, CardKind::sim);
  // Unset and not 0, because --memory accepts 0 as a size; having no cap needs a state of its own.
  EXPECT_FALSE(parsed.options.memory_kb.has_value());
  EXPECT_TRUE(parse_options({"--help"}).options.help);
  EXPECT_TRUE(parse_options({"--version"}).options.version);
  EXPECT_TRUE(parse_options({"--list-devices"}).options.list_devices);
}

// The two options are judged together by their final values. In the last row virtual time is fine
// with the sim card named first, but the later --card=ports makes the line a refusal.
TEST(Options, RealCardOnlyInRealTime) {
  struct Case {
    std::vector<std::string> args;
    CardKind card;
    const char* error;
  };
  const char* refusal = "kordex: --sim-speed=virtual cannot drive --card=ports: real chips need real time";
  const std::vector<Case> cases = {
      {{"--card=ports"}, CardKind::ports, ""},
      {{"--card=ports", "--sim-speed=real"}, CardKind::ports, ""},
      {{"--card=sim", "--sim-speed=virtual"}, CardKind::sim, ""},
      {{"--card=ports", "--card=sim"}, CardKind::sim, ""},
      // Either order, and the last --card counts.
      {{"--card=ports", "--sim-speed=virtual"}, CardKind::ports, refusal},
      {{"--sim-speed=virtual", "--card=sim", "--card=ports"}, CardKind::ports, refusal},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_options(c.args);
    EXPECT_EQ(parsed.error, c.error) << c.args.front();
    // The card is filled in even when the line is refused, so the refused rows also show which
    // --card won.
    EXPECT_EQ(parsed.options.card, c.card) << c.args.front();
  }
}

}  // namespace
}  // namespace kordex::host
