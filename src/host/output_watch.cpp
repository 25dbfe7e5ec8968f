#include "host/output_watch.h"

#include <poll.h>

namespace kordex::host {

bool DescriptorWatch::closed() {
  if (closed_) return true;
  if (calls_++ % 256 != 0) return false;
  pollfd watched{fd_, 0, 0};  // no events asked: errors and hang-ups come all the same
  closed_ = ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
  return closed_;
}

}  // namespace kordex::host
