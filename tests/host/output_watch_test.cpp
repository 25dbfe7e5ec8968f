// The watch on standard output: a pipe whose reader has gone, and a socket
// whose peer has, are seen closed within one round of 256 safe points; an
// open pipe or socket, a file and /dev/null never are.
#include "host/output_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kordex::host {
namespace {

// Whether the watch says closed within 256 calls, the round it promises.
bool closed_within_a_round(OutputWatch& watch) {
  for (int i = 0; i < 256; ++i) {
    if (watch.closed()) return true;
  }
  return false;
}

TEST(DescriptorWatch, APipeIsClosedOnceItsReaderHasGoneAndStaysSo) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  DescriptorWatch watch(ends[1]);
  EXPECT_FALSE(closed_within_a_round(watch));
  close(ends[0]);
  EXPECT_TRUE(closed_within_a_round(watch));
  EXPECT_TRUE(watch.closed());
  close(ends[1]);
}

TEST(DescriptorWatch, ASocketIsClosedOnceItsPeerHasGone) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  DescriptorWatch watch(ends[0]);
  EXPECT_FALSE(closed_within_a_round(watch));
  close(ends[1]);
  EXPECT_TRUE(closed_within_a_round(watch));
  close(ends[0]);
}

TEST(DescriptorWatch, AFileOrNullIsNeverClosed) {
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  DescriptorWatch on_null(null);
  char name[] = "/tmp/kordex-watch-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  DescriptorWatch on_file(file);
  for (int round = 0; round < 4; ++round) {
    EXPECT_FALSE(closed_within_a_round(on_null));
    EXPECT_FALSE(closed_within_a_round(on_file));
  }
  close(null);
  close(file);
}

}  // namespace
}  // namespace kordex::host
