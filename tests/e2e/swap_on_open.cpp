// A file replaced under kordex's feet, for the end-to-end tests: loaded with
// LD_PRELOAD, it counts the opens of $KORDEX_SWAP_PATH (by open, openat or
// fopen, with the path as kordex gives it) and, just before open number
// $KORDEX_SWAP_AT, renames $KORDEX_SWAP_WITH over it: what another process,
// an editor saving or a network share can do at any moment.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int opens = 0;

void before_open(const char* path) {
  const char* target = std::getenv("KORDEX_SWAP_PATH");
  const char* with = std::getenv("KORDEX_SWAP_WITH");
  const char* at = std::getenv("KORDEX_SWAP_AT");
  if (path == nullptr || target == nullptr || with == nullptr || at == nullptr || std::strcmp(path, target) != 0)
    return;
  if (++opens == std::atoi(at)) (void)std::rename(with, target);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

#define KORDEX_OPEN(name)                                                 \
  extern "C" int name(const char* path, int flags, ...) {                 \
    using Real = int (*)(const char*, int, ...);                          \
    static const Real real = next<Real>(#name);                           \
    va_list ap;                                                           \
    va_start(ap, flags);                                                  \
    const mode_t mode = mode_of(flags, ap);                               \
    va_end(ap);                                                           \
    before_open(path);                                                    \
    return real(path, flags, mode);                                       \
  }
#define KORDEX_OPENAT(name)                                               \
  extern "C" int name(int dir, const char* path, int flags, ...) {        \
    using Real = int (*)(int, const char*, int, ...);                     \
    static const Real real = next<Real>(#name);                           \
    va_list ap;                                                           \
    va_start(ap, flags);                                                  \
    const mode_t mode = mode_of(flags, ap);                               \
    va_end(ap);                                                           \
    before_open(path);                                                    \
    return real(dir, path, flags, mode);                                  \
  }
#define KORDEX_FOPEN(name)                                                \
  extern "C" FILE* name(const char* path, const char* how) {              \
    using Real = FILE* (*)(const char*, const char*);                     \
    static const Real real = next<Real>(#name);                           \
    before_open(path);                                                    \
    return real(path, how);                                               \
  }

// NOLINTBEGIN
KORDEX_OPEN(open)
KORDEX_OPEN(open64)
KORDEX_OPENAT(openat)
KORDEX_OPENAT(openat64)
KORDEX_FOPEN(fopen)
KORDEX_FOPEN(fopen64)
// NOLINTEND
