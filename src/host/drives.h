// DOS drive letters over host directories, and the program's current drive
// and directory, kept as DOS paths ("C:\WORK\SUB") and translated to host
// paths at each file call.
//
// By default C: is the directory kordex was started in and Z: is "/". An
// unmapped letter is a drive that is not ready. A DOS path component that does
// not exist with its exact case is looked up without regard to case, and ".."
// never leaves a drive's root.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kordex::host {

// A drive letter and a directory below its root, with a leading backslash
// ("\" for the root itself).
struct DosLocation {
  char drive = 'C';
  std::string directory = "\\";
  friend bool operator==(const DosLocation&, const DosLocation&) = default;
};

class DriveTable {
 public:
  // The default table for a program started in `start_dir`.
  static DriveTable standard(const std::filesystem::path& start_dir);

  // Maps (or remaps) a letter; the directory is made absolute.
  void map(char letter, const std::filesystem::path& dir);
  void unmap(char letter);
  [[nodiscard]] bool mapped(char letter) const;
  [[nodiscard]] std::optional<std::filesystem::path> root(char letter) const;

  // The DOS form of a host directory: the mapped drive whose root contains
  // it most closely, and the path below that root.
  [[nodiscard]] std::optional<DosLocation> locate(const std::filesystem::path& host_dir) const;

  // The host path of `name` (a file or directory name, or a relative DOS path
  // with backslashes) in directory `dir` of `drive`. Components that do not
  // exist with their exact case are matched without regard to case; those
  // that do not exist at all are kept as given. Empty when the drive is not
  // mapped.
  [[nodiscard]] std::optional<std::filesystem::path> resolve(char drive, std::string_view dir,
                                                             std::string_view name = {}) const;

  // The host path of a name the operator typed (to load, save, mask or run):
  // an optional drive letter and ':', then a leading '\' for that drive's
  // root or else that drive's current directory, '\' between components.
  // A name containing '/' is a host path: absolute, or relative to the host
  // directory of the current drive and directory. Empty when the drive is
  // not mapped (a file that cannot be opened).
  [[nodiscard]] std::optional<std::filesystem::path> typed_path(std::string_view name) const;

  // The host directory of the current drive and directory; empty when the
  // current drive is not mapped.
  [[nodiscard]] std::optional<std::filesystem::path> current_host_directory() const;

  // Free bytes on the drive (statvfs of its directory); empty when the drive
  // is not mapped, 0 when its directory cannot be examined.
  [[nodiscard]] std::optional<std::uint64_t> free_bytes(char letter) const;
  // How free space is measured; tests put a table of their own here.
  std::function<std::uint64_t(const std::filesystem::path&)> free_space = statvfs_free_bytes;
  static std::uint64_t statvfs_free_bytes(const std::filesystem::path& dir);

  // The current drive and, per drive, the current directory (DOS functions
  // 19h, 0Eh, 47h and 3Bh).
  [[nodiscard]] char current_drive() const { return current_drive_; }
  bool select_drive(char letter);
  [[nodiscard]] const std::string& current_directory(char letter) const;
  // Changes the current directory of the current drive; false when the
  // directory does not exist there.
  bool change_directory(std::string_view dos_path);

 private:
  static int slot(char letter);
  std::array<std::optional<std::filesystem::path>, 26> roots_{};
  std::array<std::string, 26> current_dirs_{};
  char current_drive_ = 'C';
};

// Upper-case drive letter, or 0 when `letter` is not one.
char drive_letter(char letter);

}  // namespace kordex::host
