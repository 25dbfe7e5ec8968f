/*
 * Keeps one slot per drive letter, holding a host root and a current DOS directory, and turns DOS
 * paths into host paths. The name lookups by drive end in resolve, which walks from the drive's
 * root one component at a time and takes the host's spelling where it finds one. Going the other
 * way, locate compares a host directory with the roots, which works because map stores them with
 * links resolved, as locate does with its argument. A letter must be mapped before it can be
 * selected or resolved; until then the lookups come back empty.
 */
#include "host/drives.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <system_error>
#include <vector>

namespace kordex::host {
namespace fs = std::filesystem;

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts keep bytes above 7Fh from becoming negative ints, for which tolower is undefined.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Splits a DOS path at backslashes (and slashes), dropping empty parts and ".".
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty() && part != ".") parts.push_back(part);
  return parts;
}

// The entry of `dir` called `name`, matched exactly first and then without
// regard to case; `name` itself when neither exists.
fs::path lookup(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = dir / name;
  // Asks about the entry itself, not a link's target, so a dangling link still counts as an exact
  // match.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  // The host lists entries in no fixed order, so if both "Foo" and "foo" exist, "FOO" gets
  // whichever comes first. A directory that cannot be read skips the loop.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (same_ignoring_case(it->path().filename().string(), name)) return it->path();
  }
  return exact;
}

}  // namespace

char drive_letter(char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  return (upper >= 'A' && upper <= 'Z') ? static_cast<char>(upper) : '\0';
}

int DriveTable::slot(char letter) {
  const char upper = drive_letter(letter);
  return upper == '\0' ? -1 : upper - 'A';
}

DriveTable DriveTable::standard(const fs::path& start_dir) {
  DriveTable table;
  table.map('C', start_dir);
  table.map('Z', "/");
  return table;
}

void DriveTable::map(char letter, const fs::path& dir) {
  const int i = slot(letter);
  if (i < 0) return;
  std::error_code ec;
  // Only the part that exists has its links resolved, so a directory not yet created can be mapped
  // too.
  fs::path absolute = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  if (ec) absolute = fs::absolute(dir);
  roots_[static_cast<std::size_t>(i)] = absolute;
  // The old current directory belonged to the previous root.
  current_dirs_[static_cast<std::size_t>(i)] = "\\";
}

void DriveTable::unmap(char letter) {
  const int i = slot(letter);
  if (i >= 0) roots_[static_cast<std::size_t>(i)].reset();
}

bool DriveTable::mapped(char letter) const {
  const int i = slot(letter);
  return i >= 0 && roots_[static_cast<std::size_t>(i)].has_value();
}

std::optional<fs::path> DriveTable::root(char letter) const {
  const int i = slot(letter);
  if (i < 0) return std::nullopt;
  return roots_[static_cast<std::size_t>(i)];
}

std::optional<DosLocation> DriveTable::locate(const fs::path& host_dir) const {
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(fs::absolute(host_dir, ec), ec);
  std::optional<DosLocation> best;
  std::size_t best_depth = 0;
  for (int i = 0; i < 26; ++i) {
    const auto& root = roots_[static_cast<std::size_t>(i)];
    if (!root) continue;
    // Is `root` a prefix of `dir`, component by component?
    auto r = root->begin();
    auto d = dir.begin();
    std::size_t depth = 0;
    for (; r != root->end() && d != dir.end(); ++r, ++d, ++depth) {
      if (*r != *d) break;
    }
    // A trailing empty component (a root written with a final slash) matches.
    while (r != root->end() && r->empty()) ++r;
    // Something of the root is left over, so `dir` does not lie below it.
    if (r != root->end()) continue;
    // The deepest root wins, and on a tie the earlier letter. With C: on /home/u and Z: on /,
    // /home/u/sub matches C: at depth 3 and Z: at depth 1, giving C:\sub.
    if (best && depth <= best_depth) continue;
    DosLocation where;
    where.drive = static_cast<char>('A' + i);
    where.directory.clear();
    for (; d != dir.end(); ++d) {
      if (d->empty()) continue;
      where.directory += '\\';
      where.directory += d->string();
    }
    if (where.directory.empty()) where.directory = "\\";
    best = where;
    best_depth = depth;
  }
  return best;
}

std::optional<fs::path> DriveTable::resolve(char drive, std::string_view dir, std::string_view name) const {
  const auto base = root(drive);
  if (!base) return std::nullopt;
  std::vector<std::string> parts = components(dir);
  for (auto& part : components(name)) parts.push_back(std::move(part));
  // Holds the full path at each level, so ".." returns to the directory a name was looked up in,
  // even if that name was a link. The root at the bottom is never popped: "..\..\A" from \WORK
  // ends at A in the root.
  std::vector<fs::path> stack{*base};
  for (const auto& part : parts) {
    if (part == "..") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    stack.push_back(lookup(stack.back(), part));
  }
  return stack.back();
}

std::optional<fs::path> DriveTable::current_host_directory() const {
  return resolve(current_drive_, current_directory(current_drive_));
}

std::optional<fs::path> DriveTable::typed_path(std::string_view name) const {
  // Tested before the drive letter, so "C:/x" is a relative host path. Host paths get no case
  // matching and may climb above the drive's root.
  if (name.find('/') != std::string_view::npos) {
    const fs::path host(std::string{name});
    if (host.is_absolute()) return host;
    const auto base = current_host_directory();
    if (!base) return std::nullopt;
    return *base / host;
  }
  char drive = current_drive_;
  // "D:" alone leaves an empty name, which resolves to that drive's current directory.
  if (name.size() >= 2 && name[1] == ':') {
    drive = drive_letter(name[0]);
    if (drive == '\0') return std::nullopt;
    name.remove_prefix(2);
  }
  if (name.starts_with('\\')) return resolve(drive, "\\", name);
  return resolve(drive, current_directory(drive), name);
}

std::uint64_t DriveTable::statvfs_free_bytes(const fs::path& dir) {
  struct statvfs info {};
  if (statvfs(dir.c_str(), &info) != 0) return 0;
  // Widened before multiplying so that large disks do not overflow a narrower block count.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<std::uint64_t> DriveTable::free_bytes(char letter) const {
  const auto dir = root(letter);
  if (!dir) return std::nullopt;
  // An empty std::function would throw when called, so it counts as no free space.
  return free_space ? free_space(*dir) : 0;
}

bool DriveTable::select_drive(char letter) {
  if (!mapped(letter)) return false;
  current_drive_ = drive_letter(letter);
  return true;
}

const std::string& DriveTable::current_directory(char letter) const {
  // Static because the result is a reference, which must outlive the call.
  static const std::string root_dir = "\\";
  const int i = slot(letter);
  return i < 0 ? root_dir : current_dirs_[static_cast<std::size_t>(i)];
}

bool DriveTable::change_directory(std::string_view dos_path) {
  const int i = slot(current_drive_);
  if (i < 0 || !roots_[static_cast<std::size_t>(i)]) return false;
  // No drive prefix is split off here; "D:" would be taken for a directory name.
  std::string start = dos_path.starts_with('\\') || dos_path.starts_with('/')
                          ? std::string("\\")
                          : current_dirs_[static_cast<std::size_t>(i)];
  std::vector<std::string> stack = components(start);
  for (auto& part : components(dos_path)) {
    if (part == "..") {
      if (!stack.empty()) stack.pop_back();
    } else {
      stack.push_back(std::move(part));
    }
  }
  std::string joined;
  for (const auto& part : stack) joined += "\\" + part;
  if (joined.empty()) joined = "\\";
  // Nothing is stored until the checks below pass, so a refused change leaves the current
  // directory as it was.
  const auto host = resolve(current_drive_, joined);
  std::error_code ec;
  if (!host || !fs::is_directory(*host, ec)) return false;
  // One that cannot be searched is refused, as DOS refuses a CHDIR to it:
  // nothing in it could be named, and its listing could never be left.
  if (::access(host->c_str(), X_OK) != 0) return false;
  // Keep the names as the host has them.
  std::string shown;
  // For the root itself this yields ".", which is skipped, leaving `shown` empty and "\" stored.
  // Typing "work" for a host directory Work stores "\Work".
  for (const auto& part : host->lexically_relative(*roots_[static_cast<std::size_t>(i)])) {
    if (part.empty() || part == ".") continue;
    shown += "\\" + part.string();
  }
  current_dirs_[static_cast<std::size_t>(i)] = shown.empty() ? "\\" : shown;
  return true;
}

}  // namespace kordex::host
