// The real card: the ISA I/O ports of an x86 PC, reached with inb/outb once
// the kernel has granted the range (ioperm). Start-up asks for the ports
// first, then gives up root, so that the rest of the run, and every file it
// writes, belongs to the user who started it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/port_bus.h"
#include "host/tick_source.h"

namespace kordex::host {

// Every base address the card can be jumpered to lies in 0x200-0x2FF (its two
// ports are base and base + 2, base up to 0x2F0).
inline constexpr std::uint16_t card_ports_first = 0x200;
inline constexpr std::uint16_t card_ports_count = 0x100;
// The POST diagnostic port: writing it takes one ISA bus cycle and nothing
// listens, which makes it the settling pause of the data path.
inline constexpr std::uint16_t settle_port = 0x80;

class IoPortBus final : public PortBus {
 public:
  explicit IoPortBus(TickSource& ticks) : ticks_(ticks) {}
  void out8(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t in8(std::uint16_t port) override;
  void settle() override;

 private:
  TickSource& ticks_;
};

// The kernel's ioperm(from, count, turn_on), failing with errno set; tests
// put a script in its place.
using IopermCall = std::function<int(unsigned long from, unsigned long count, int turn_on)>;
// ioperm itself on x86; elsewhere it fails with ENOSYS.
int system_ioperm(unsigned long from, unsigned long count, int turn_on);

// Asks once for 0x200-0x2FF, then for port 80h. Empty when both are granted,
// else one line saying what is missing and why.
std::string acquire_card_ports(const IopermCall& ioperm_call = system_ioperm);

// The line for an ioperm refusal with `error` (an errno value); `ports` names
// what was refused, `as_root` tells whether the process already had root.
std::string port_refusal_text(int error, const std::string& ports, bool as_root);

// Whom the process becomes once the ports are granted. `change` false: the
// ids stay (root started it itself, or it never had root).
struct PrivilegeDrop {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string error;  // one line when the invoking user cannot be told
};

// The decision from the process's ids and the SUDO_UID / SUDO_GID that sudo
// leaves (null when unset): through sudo, back to that user; set-user-ID
// root, back to the real user; root itself, nobody else to become.
PrivilegeDrop plan_privilege_drop(uid_t uid, uid_t euid, gid_t gid, const char* sudo_uid,
                                  const char* sudo_gid);

// Gives up root (supplementary groups, group, user, each checked, and root
// must not come back) and any capabilities left, keeping the port access,
// which survives setuid. Empty on success, else one line.
std::string drop_privileges();

}  // namespace kordex::host
