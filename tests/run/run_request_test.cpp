// The words of kordex run: options, steps and the host's own options, and
// the values they take; what a byte's wrong bits are called.
#include "run/run_request.h"

#include <gtest/gtest.h>

#include "run/gang_job.h"

namespace kordex::run {
namespace {

// Mixes both spellings of an option, `--device VALUE` and `--mode=VALUE`, with steps after them.
TEST(RunWords, StepsOptionsAndTheHostsOwnWords) {
  const ParsedRun p = parse_run_words(
      {"--device", "INTEL:27C080", "--mode=split4", "--file=a.hex", "--format=intel", "--offset=1F",
       "--fill=ff", "--zone=100-1FF@80", "--lot=L 7", "--operator=ann", "--json=-", "--each-start",
       "--card=sim", "--sim-speed", "virtual", "blank", "program", "read=out{socket}.bin", "auto"});
  ASSERT_EQ(p.error, "");
  const JobRequest& j = p.request.job;
  EXPECT_EQ(j.device, "INTEL:27C080");
  // `split4` is the word for mode 2; the request stores the number.
  EXPECT_EQ(j.mode, 2);
  EXPECT_EQ(j.file, std::filesystem::path("a.hex"));
  EXPECT_EQ(j.format, FileFormat::intel);
  // The digits are read as hexadecimal without a prefix: `1F` is 31.
  EXPECT_EQ(j.offset, 0x1FU);
  EXPECT_EQ(j.fill, files::UnusedFill::ones);
  EXPECT_EQ(j.zone, (ZoneRequest{0x100, 0x1FF, 0x80}));
  EXPECT_EQ(p.request.lot, "L 7");
  EXPECT_EQ(p.request.operator_name, "ann");
  EXPECT_EQ(p.request.json, "-");
  EXPECT_TRUE(p.request.each_start);
  // Options meant for the host are handed on, not refused. The two words `--sim-speed virtual` are
  // joined with `=`, so that `virtual` is not taken for a step.
  EXPECT_EQ(p.host_words, (std::vector<std::string>{"--card=sim", "--sim-speed=virtual"}));
  // Steps keep the order in which they were typed, and the text after `read=` stays unexpanded.
  EXPECT_EQ(j.steps, (std::vector<Step>{{StepKind::blank, ""},
                                        {StepKind::program, ""},
                                        {StepKind::read, "out{socket}.bin"},
                                        {StepKind::auto_run, ""}}));
}

TEST(RunWords, WhatIsRefusedAndWhy) {
  struct Case {
    std::vector<std::string> words;
    const char* says;  // a part of the one line
  };
  // Several cases sit at an edge: `12345678A` is nine digits, one too many; `0-FF@` has the mark
  // but no value after it; `read=` names no file and is refused as a step.
  const Case cases[] = {
      {{}, "no step to run"},
      {{"--device=27C080", "auto"}, "MFR:NAME"},
      {{"--mode=9", "auto"}, "a mode is 0 to 7"},
      {{"--format=elf", "auto"}, "bin, intel or motorola"},
      {{"--offset=12345678A", "auto"}, "1 to 8 hexadecimal digits"},
      {{"--offset=G", "auto"}, "1 to 8 hexadecimal digits"},
      {{"--fill=7F", "auto"}, "00, ff or keep"},
      {{"--zone=200-100", "auto"}, "END not below START"},
      {{"--zone=100", "auto"}, "START-END"},
      {{"--zone=0-FF@", "auto"}, "START-END"},
      {{"--frobnicate", "auto"}, "unknown option \"--frobnicate\""},
      {{"burn"}, "unknown step \"burn\""},
      {{"read="}, "unknown step \"read=\""},
      {{"--json=", "auto"}, "--json takes a file"},
  };
  for (const Case& c : cases) {
    const ParsedRun p = parse_run_words(c.words);
    // A case that was wrongly accepted fails here too, since its empty error contains none of the
    // expected text.
    EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
  }
}

TEST(RunWords, NamesOfModesFormatsFillsAndZones) {
  // Each mode must be found by its word and by its plain digit, so the two functions have to stay
  // inverses.
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(mode_named(mode_word(m)), m);
    EXPECT_EQ(mode_named(std::to_string(m)), m);
  }
  // Capitals make no difference, and 8, the first number past the range, gives no value instead of
  // being clamped.
  EXPECT_EQ(mode_named("Split2"), 1);
  EXPECT_EQ(mode_named("HILO"), 7);
  EXPECT_EQ(mode_named("8"), std::nullopt);
  for (const FileFormat f : {FileFormat::binary, FileFormat::intel, FileFormat::motorola}) {
    EXPECT_EQ(format_named(format_word(f)), f);
  }
  for (const files::UnusedFill f :
       {files::UnusedFill::zeros, files::UnusedFill::ones, files::UnusedFill::dont_care}) {
    EXPECT_EQ(fill_named(fill_word(f)), f);
  }
  const ZoneRequest z{0x10, 0xFFFFF, 0x4000};
  EXPECT_EQ(zone_named(zone_word(z)), z);
  // Without a third value the word has no `@` part. Addresses are padded to six digits, so 0x1FF
  // becomes `0001FF`.
  EXPECT_EQ(zone_word({0, 0x1FF, std::nullopt}), "000000-0001FF");
}

TEST(BitDetail, WhichBitsAndWhichWay) {
  struct Case {
    std::uint8_t expected, actual;
    const char* says;
  };
  // A bit expected 0 but read as 1 was never programmed; one expected 1 but read as 0 is reported
  // as being 0. For 0x58 against 0x5A the difference is 0x02, so bit 1. In 0x0F against 0xF0 both
  // kinds occur, and the unprogrammed bits come first. Equal bytes give an empty text.
  const Case cases[] = {
      {0x58, 0x5A, "bit 1 never programmed"},
      {0x00, 0x81, "bits 0,7 never programmed"},
      {0xFF, 0x7F, "bit 7 is 0"},
      {0xFF, 0x61, "bits 1,2,3,4,7 are 0"},
      {0x0F, 0xF0, "bits 4,5,6,7 never programmed; bits 0,1,2,3 are 0"},
      {0x42, 0x42, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bit_detail(c.expected, c.actual), c.says);
}

}  // namespace
}  // namespace kordex::run
