// Standard output of a job without a screen, watched between two device
// addresses. A job writes there only when a step ends, so a reader that has
// gone (kordex run ... | head -1) would otherwise be found only then, or by
// SIGPIPE killing kordex with the card powered; the watch lets the job stop
// at its next safe point, as a signal does.
#pragma once

namespace kordex::host {

class OutputWatch {
 public:
  OutputWatch() = default;
  OutputWatch(const OutputWatch&) = delete;
  OutputWatch& operator=(const OutputWatch&) = delete;
  virtual ~OutputWatch() = default;

  // Asked at every safe point: true once the output can take nothing more.
  virtual bool closed() = 0;
};

// A descriptor's watch: a pipe whose reader has gone, or a socket whose
// peer has, reports an error or a hang-up to poll(). Polled at every 256th
// safe point (a few a millisecond on the simulated card), so that the watch
// costs the walk next to nothing; once closed, it stays so.
class DescriptorWatch final : public OutputWatch {
 public:
  explicit DescriptorWatch(int fd) : fd_(fd) {}
  bool closed() override;

 private:
  int fd_;
  unsigned calls_ = 0;
  bool closed_ = false;
};

}  // namespace kordex::host
