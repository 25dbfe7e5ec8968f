#include "host/io_port_bus.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define KORDEX_HAS_PORT_IO 1
#else
#define KORDEX_HAS_PORT_IO 0
#endif

namespace kordex::host {
namespace {

// A decimal user or group id as sudo writes it; nothing else.
bool parse_id(const char* text, unsigned long& id) {
  if (text == nullptr) return false;
  const std::string_view s(text);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  // (uid_t)-1 is no user: it means "unchanged" to the set*id calls.
  return !s.empty() && ec == std::errc{} && end == s.data() + s.size() &&
         id < std::numeric_limits<uid_t>::max();
}

std::string call_failed(const char* call, int error, uid_t uid) {
  return "kordex: --card=ports cannot give up root for user " + std::to_string(uid) + " (" + call + ": " +
         std::strerror(error) + ")";
}

// The capability sets of this process, through the kernel's own interface
// (version 3: two 32-bit words per set).
struct CapabilitySets {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

  [[nodiscard]] bool empty() const {
    for (const auto& d : data) {
      if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0) return false;
    }
    return true;
  }
};

bool read_capabilities(CapabilitySets& sets) { return syscall(SYS_capget, &sets.header, sets.data) == 0; }

// Empties the effective, permitted and inheritable sets (the ambient set
// follows the last two). Lowering needs no privilege.
std::string clear_capabilities() {
  CapabilitySets now;
  if (!read_capabilities(now)) {
    return std::string("kordex: --card=ports cannot read its capabilities (capget: ") + std::strerror(errno) +
           ")";
  }
  if (now.empty()) return "";
  CapabilitySets none;
  if (syscall(SYS_capset, &none.header, none.data) != 0) {
    return std::string("kordex: --card=ports cannot give up its capabilities (capset: ") +
           std::strerror(errno) + ")";
  }
  CapabilitySets after;
  if (!read_capabilities(after) || !after.empty()) {
    return "kordex: --card=ports cannot give up its capabilities (some remain)";
  }
  return "";
}

}  // namespace

#if KORDEX_HAS_PORT_IO

void IoPortBus::out8(std::uint16_t port, std::uint8_t value) {
  outb(value, port);
  ticks_.bus_access();
}

std::uint8_t IoPortBus::in8(std::uint16_t port) {
  const std::uint8_t value = inb(port);
  ticks_.bus_access();
  return value;
}

void IoPortBus::settle() {
  outb(0, settle_port);
  ticks_.bus_access();
}

int system_ioperm(unsigned long from, unsigned long count, int turn_on) {
  return ioperm(from, count, turn_on);
}

#else

// No port I/O on this machine: acquire_card_ports refuses, so the bus is
// never driven; should it be, it acts as an empty slot.
void IoPortBus::out8(std::uint16_t, std::uint8_t) { ticks_.bus_access(); }

std::uint8_t IoPortBus::in8(std::uint16_t) {
  ticks_.bus_access();
  return 0xFF;
}

void IoPortBus::settle() { ticks_.bus_access(); }

int system_ioperm(unsigned long, unsigned long, int) {
  errno = ENOSYS;
  return -1;
}

#endif

std::string port_refusal_text(int error, const std::string& ports, bool as_root) {
  std::string line = "kordex: --card=ports needs I/O port access to " + ports;
  const std::string reason = std::string("(ioperm: ") + std::strerror(error) + ")";
  if (error == ENOSYS) return line + ", but this machine has no I/O port access " + reason;
  line += " " + reason;
  if (error == EPERM || error == EACCES) {
    // Root refused as well: a kernel in lockdown, or a container without
    // CAP_SYS_RAWIO.
    line += as_root ? ", which this system refuses even to root" : "; run it as root or with CAP_SYS_RAWIO";
  }
  return line;
}

std::string acquire_card_ports(const IopermCall& ioperm_call) {
  if (ioperm_call(card_ports_first, card_ports_count, 1) != 0) {
    const int error = errno;
    return port_refusal_text(error, "0x200-0x2FF and 0x80", geteuid() == 0);
  }
  if (ioperm_call(settle_port, 1, 1) != 0) {
    const int error = errno;
    return port_refusal_text(error, "0x80", geteuid() == 0);
  }
  return "";
}

PrivilegeDrop plan_privilege_drop(uid_t uid, uid_t euid, gid_t gid, const char* sudo_uid,
                                  const char* sudo_gid) {
  PrivilegeDrop plan;
  if (euid != 0) return plan;  // no root to give up (capabilities go all the same)
  if (uid != 0) {              // set-user-ID root: back to the real user
    plan.change = true;
    plan.uid = uid;
    plan.gid = gid;
    return plan;
  }
  if (sudo_uid == nullptr) return plan;  // root started it: root is the user
  unsigned long user = 0;
  unsigned long group = 0;
  if (!parse_id(sudo_uid, user) || !parse_id(sudo_gid, group)) {
    plan.error = std::string("kordex: --card=ports cannot tell whom to give root back to (SUDO_UID=") +
                 sudo_uid + ", SUDO_GID=" + (sudo_gid != nullptr ? sudo_gid : "unset") + ")";
    return plan;
  }
  if (user == 0) return plan;  // sudo from root
  plan.change = true;
  plan.uid = static_cast<uid_t>(user);
  plan.gid = static_cast<gid_t>(group);
  return plan;
}

std::string drop_privileges() {
  const PrivilegeDrop plan =
      plan_privilege_drop(getuid(), geteuid(), getgid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"));
  if (!plan.error.empty()) return plan.error;
  if (plan.change) {
    // The user's own supplementary groups when the user is known, else the
    // group alone: root's groups must not stay.
    const passwd* entry = getpwuid(plan.uid);
    const int grouped = entry != nullptr ? initgroups(entry->pw_name, plan.gid) : setgroups(1, &plan.gid);
    if (grouped != 0) return call_failed("setgroups", errno, plan.uid);
    if (setgid(plan.gid) != 0) return call_failed("setgid", errno, plan.uid);
    if (setuid(plan.uid) != 0) return call_failed("setuid", errno, plan.uid);
    uid_t ruid = 0, eu = 0, suid = 0;
    gid_t rgid = 0, eg = 0, sgid = 0;
    if (getresuid(&ruid, &eu, &suid) != 0 || getresgid(&rgid, &eg, &sgid) != 0 || ruid != plan.uid ||
        eu != plan.uid || suid != plan.uid || rgid != plan.gid || eg != plan.gid || sgid != plan.gid) {
      return "kordex: --card=ports gave up root for user " + std::to_string(plan.uid) +
             " but the process ids did not all change";
    }
    if (setuid(0) == 0) {
      return "kordex: --card=ports gave up root for user " + std::to_string(plan.uid) +
             " but could take it back; stopping";
    }
  }
  if (geteuid() != 0) return clear_capabilities();
  return "";
}

}  // namespace kordex::host
