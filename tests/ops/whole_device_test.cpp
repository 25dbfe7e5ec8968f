// Whole devices on the simulated card: every mapping mode with a device of
// every (class, size class) pair of the catalogue. The buffer holds a
// pattern in which every byte differs from its neighbours; after Program
// each chip holds the image its socket should hold by the definition of the
// mode, Verify passes, Read gives a socket's image back, and Shuffle read
// reassembles the buffer.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ops/program.h"
#include "ops/read.h"
#include "ops/verify.h"
#include "support/ops_rig.h"

namespace kordex::ops {
namespace {

constexpr std::uint32_t kb = 1024;

// Differs from both neighbours everywhere, and from the bytes 64 KB, 512 KB
// and 1 MB away (an address line that is not driven shows).
std::uint8_t pattern(std::uint32_t a) {
  return static_cast<std::uint8_t>(a * 7 + (a >> 8) * 13 + (a >> 16) * 5 + (a >> 19) * 3 + 1);
}

// The byte socket s (0 to 3) holds at device address d, for a device of S
// bytes in mode `mode`, from the definition of each mode.
std::uint8_t image_byte(int mode, int s, std::uint32_t d, std::uint32_t S) {
  switch (mode) {
    case 1:  // Split 2: sockets 1 and 3 the even bytes, 2 and 4 the odd
      return pattern(2 * d + static_cast<std::uint32_t>(s % 2));
    case 2:  // Split 4: socket k + 1 byte k of each 32-bit word
      return pattern(4 * d + static_cast<std::uint32_t>(s));
    case 3:  // Divide 2: sockets 1 and 3 the first S bytes, 2 and 4 the second
      return pattern((s % 2) * S + d);
    case 4:  // Divide 4: socket k + 1 the k-th S bytes
      return pattern(static_cast<std::uint32_t>(s) * S + d);
    case 5:  // Even: every socket the even bytes
      return pattern(2 * d);
    case 6:  // Odd: every socket the odd bytes
      return pattern(2 * d + 1);
    case 7:  // HI-LO Bank Split 2 A: the even and odd bytes of two banks of 2S
      return pattern((s / 2) * 2 * S + 2 * d + static_cast<std::uint32_t>(s % 2));
    default:  // Normal: the same bytes to all four
      return pattern(d);
  }
}

// The buffer bytes the mode spreads over the sockets (for S bytes): the
// addresses Shuffle read writes back.
bool covered(int mode, std::uint32_t a, std::uint32_t S) {
  switch (mode) {
    case 0:
      return a < S;
    case 1:
    case 3:
      return a < 2 * S;
    case 5:
      return a < 2 * S && a % 2 == 0;
    case 6:
      return a < 2 * S && a % 2 == 1;
    default:
      return a < 4 * S;
  }
}

// The buffer bytes the sockets take: beyond the zone's end in the modes
// whose sockets above the first take bytes past it (Divide 2, Divide 4 and
// Bank split).
std::uint32_t image_extent(int mode, std::uint32_t S) {
  if (mode == 0) return S;
  if (mode == 2 || mode == 4 || mode == 7) return 4 * S;
  return 2 * S;
}

struct Device {
  const char* what;
  int m, d;  // catalogue indices
  friend std::ostream& operator<<(std::ostream& out, const Device& device) { return out << device.what; }
};

// One device of every (class, size class) pair; a 512 KB part for class 0,
// size class 2 (the 1 MB parts there reach only their lower half).
const Device devices[] = {
    {"BYTE WIDE 0: GENERAL 27010/C010", 0, 0}, {"BYTE WIDE 1: GENERAL 27C020", 0, 5},
    {"BYTE WIDE 2: GENERAL 27C040", 0, 6},     {"BYTE WIDE 3: GENERAL 27C080", 0, 7},
    {"BYTE WIDE 4: FUJITSU MBM27C4001", 4, 2}, {"MASK PINOUT 0: GENERAL 27301", 0, 3},
    {"PAGE MODE 0: GENERAL 27513/C513", 0, 8}, {"PAGE MODE 1: GENERAL 27011/C011", 0, 9},
    {"EEPROM 0: AMD/MMI 28F010", 1, 7},
};

// The sanitizer build runs the large parts in three modes.
bool runs(const catalogue::DeviceEntry& entry, int mode) {
#if defined(__SANITIZE_ADDRESS__)
  if (entry.size >= 512 * kb) return mode == 0 || mode == 2 || mode == 7;
#endif
  (void)entry;
  (void)mode;
  return true;
}

// One device a test, so that they run side by side; the modes one after the
// other.
class WholeDevice : public ::testing::TestWithParam<Device> {};

TEST_P(WholeDevice, EveryModeProgramsVerifiesReadsAndShuffles) {
  const Device& device = GetParam();
  const auto started = std::chrono::steady_clock::now();
  {
    for (int mode = 0; mode < mapping::mode_count; ++mode) {
      test::OpsRig rig;
      const catalogue::DeviceEntry& entry = rig.parts.catalogue.device(device.m, device.d);
      if (!runs(entry, mode)) continue;
      SCOPED_TRACE(testing::Message() << device.what << ", mode " << mode);
      rig.start();
      rig.select(device.m, device.d, mode);
      const job::SetupState& setup = rig.parts.setup;
      const std::uint32_t S = entry.size;
      const std::uint32_t extent = image_extent(mode, S);
      if (extent - 1 > setup.buffer_end) {
        rig.use_disk_buffer(8);  // a 4 MB file
        rig.select(device.m, device.d, mode);
      }
      ASSERT_LE(extent - 1, setup.buffer_end);
      buffer::BufferStore& buffer = rig.parts.buffer;
      for (std::uint32_t a = 0; a < extent; ++a) buffer.write_buffer_byte(a, pattern(a));

      QuietObserver quiet;
      const ProgramRun programmed = program_core(rig.ctx, quiet);
      ASSERT_TRUE(programmed.result.all_passed());
      for (int s = 0; s < 4; ++s) {
        const auto cells = rig.cells(s);
        ASSERT_EQ(cells.size(), S);
        std::uint32_t wrong = 0;
        std::uint32_t first_wrong = 0;
        for (std::uint32_t d = 0; d < S; ++d) {
          if (cells[d] != image_byte(mode, s, d, S) && wrong++ == 0) first_wrong = d;
        }
        EXPECT_EQ(wrong, 0U) << "socket " << s + 1 << " first at " << std::hex << first_wrong;
      }
      for (int s = 0; s < setup.sockets_in_use; ++s) {
        const SocketCheck check = verify_socket(rig.ctx, s, quiet);
        EXPECT_EQ(check.result, 0) << "verify socket " << s + 1 << " at " << std::hex << check.fail_address;
      }

      // Read of the last socket in use: its image from zone_device_start,
      // as long as the zone is.
      const int socket = setup.sockets_in_use - 1;
      ASSERT_TRUE(read_socket_to_buffer(rig.ctx, socket, quiet));
      std::uint32_t wrong = 0;
      for (std::uint32_t b = 0; b <= setup.zone_buffer_end; ++b) {
        if (buffer.read_buffer_byte(b) != image_byte(mode, socket, b % S, S)) ++wrong;
      }
      EXPECT_EQ(wrong, 0U) << "read of socket " << socket + 1;

      // Shuffle read into a buffer of zeros gives the pattern back where the
      // mode takes bytes from, and leaves the rest.
      for (std::uint32_t a = 0; a < extent; ++a) buffer.write_buffer_byte(a, 0);
      const ShuffleResult shuffled = shuffle_read(rig.ctx, quiet);
      EXPECT_TRUE(shuffled.complete);
      EXPECT_EQ(shuffled.counter, S);
      wrong = 0;
      for (std::uint32_t a = 0; a < extent; ++a) {
        if (buffer.read_buffer_byte(a) != (covered(mode, a, S) ? pattern(a) : 0)) ++wrong;
      }
      EXPECT_EQ(wrong, 0U) << "shuffle read";
      rig.expect_safe();
    }
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %.1f s\n", device.what, seconds);
}

INSTANTIATE_TEST_SUITE_P(EveryClassAndSizeClass, WholeDevice, ::testing::ValuesIn(devices),
                         [](const ::testing::TestParamInfo<Device>& param) {
                           std::string name;
                           for (const char* c = param.param.what; *c != ':'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace kordex::ops
