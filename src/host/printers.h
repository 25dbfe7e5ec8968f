// The parallel printers LPT1 to LPT3. On this host each is a destination: a
// file or a device (/dev/lp0 to /dev/lp2 unless --lpt maps it elsewhere), or
// "|command", a command that takes the printout on its standard input. A
// printer is ready when its destination opens for writing without blocking.
// A file the operator names is made when missing; nothing is made under
// /dev, so a default device that is not there is not ready.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kordex::host {

inline constexpr int printer_count = 3;

// An open printer. Bytes go out as they are given; a printer that fails
// while printing is not noticed (paper runs out on a real one too). Closing
// it (destroying it) ends the printout: a command's pipe is closed and the
// command waited for.
class PrinterStream {
 public:
  virtual ~PrinterStream() = default;
  virtual void write(std::string_view bytes) = 0;
};

class Printers {
 public:
  virtual ~Printers() = default;
  // LPTn, n 1 to 3, opened for writing; null when it is not ready.
  virtual std::unique_ptr<PrinterStream> open_ready(int number) = 0;
};

// Destinations of LPT1 to LPT3, index 0 to 2.
using PrinterDestinations = std::array<std::string, printer_count>;

// /dev/lp0 to /dev/lp2.
PrinterDestinations default_printer_destinations();

// The printers of this host, at the destinations given.
class HostPrinters final : public Printers {
 public:
  explicit HostPrinters(PrinterDestinations destinations) : destinations_(std::move(destinations)) {}
  std::unique_ptr<PrinterStream> open_ready(int number) override;

 private:
  PrinterDestinations destinations_;
};

}  // namespace kordex::host
