// The hexadecimal readers: where they stop, what they ignore, and the digit
// limits of the two widths.
#include "job/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace kordex::job {
namespace {

TEST(HexReaders, ReadLeadingDigitsOnly) {
  struct Case {
    std::string_view text;
    std::uint16_t hex16;
    std::uint32_t hex32;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"0", 0, 0},
      {"7", 0x7, 0x7},
      {"1F", 0x1F, 0x1F},
      {"abcdef", 0xABCD, 0xABCDEF},        // lower case; 16 bits stop after 4 digits
      {"AbC9", 0xABC9, 0xABC9},            // mixed case
      {"12345", 0x1234, 0x12345},          // the fifth digit is not read by the 16-bit one
      {"FFFFFFFF", 0xFFFF, 0xFFFFFFFF},    // the widest 32-bit value
      {"123456789", 0x1234, 0x12345678},   // a ninth digit is not read
      {"00000000FF", 0x0000, 0x00000000},  // leading zeros count as digits
      {"1G3", 0x1, 0x1},                   // stops at the first non-digit
      {"3fz", 0x3F, 0x3F},
      {" 12", 0, 0},  // blanks are not skipped
      {"-5", 0, 0},
      {"x10", 0, 0},
      {"12\r", 0x12, 0x12},  // a line end stops it
      {std::string_view("4\0"
                        "5",
                        3),
       0x4, 0x4},  // so does a zero byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(parse_hex16(c.text), c.hex16);
    EXPECT_EQ(parse_hex32(c.text), c.hex32);
  }
}

}  // namespace
}  // namespace kordex::job
