// The catalogue listing of --list-devices.
#include "catalogue/device_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kordex::catalogue {
namespace {

TEST(DeviceList, HeaderThenOneTabSeparatedLinePerDevice) {
  DeviceCatalogue cat;
  // The listing shows the algorithm the catalogue holds now.
  cat.set_algorithm(9, 3, kIntr);
  std::ostringstream out;
  list_devices(cat, out);

  std::vector<std::string> lines;
  std::istringstream in(out.str());
  // getline drops the newline and would accept a last line without one. The trailing newline is
  // therefore checked separately on the raw text.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1U + 98U);  // the header and the 98 device types
  EXPECT_EQ(out.str().back(), '\n');

  EXPECT_EQ(lines[0],
            "mfr\tmanufacturer\ttype\tdevice\tsize_bytes\tnominal_vpp\tclass\tclass_name\tsize_class\t"
            "algorithm\talgorithm_name");
  // A device's line number is 1 for the header, plus the devices of the manufacturers before it,
  // plus its own index. AMD/MMI type 7 is at 1 + 10 + 7 = 18, and MXIC type 3 at 1 + 53 + 3 = 57.
  EXPECT_EQ(lines[1], "0\tGENERAL\t0\t27010/C010\t131072\t12.5V\t0\tBYTE WIDE\t0\t2\tQUICK");
  EXPECT_EQ(lines[9], "0\tGENERAL\t8\t27513/C513\t65536\t12.5V\t2\tPAGE MODE\t0\t2\tQUICK");
  EXPECT_EQ(lines[18], "1\tAMD/MMI\t7\t28F010\t131072\t12V\t3\tEEPROM\t0\t14\tQUICK4");
  // INTR is the value stored at the start of the test, so the listing reads this catalogue object
  // and not the built-in defaults.
  EXPECT_EQ(lines[57], "9\tMXIC\t3\tMX27C4000\t524288\t12.5V\t0\tBYTE WIDE\t2\t3\tINTR");
  EXPECT_EQ(lines[68], "12\tOKI\t0\tMSM271000\t131072\t12.75V\t0\tBYTE WIDE\t0\t2\tQUICK");
  EXPECT_EQ(lines[90], "16\tTOSHIBA\t10\t538000\t1048576\t12.5V\t0\tBYTE WIDE\t2\t2\tQUICK");
  EXPECT_EQ(lines[98], "22\tCYPRESS\t0\tCY27HC010\t131072\t12.5V\t0\tBYTE WIDE\t0\t2\tQUICK");
}

}  // namespace
}  // namespace kordex::catalogue
