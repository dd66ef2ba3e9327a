// An input's bytes, by name or from standard input, read whole.
#include "files/input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "files/os.h"

// Windows: bytes as they are (no text translation); no FIFOs to wait on.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

namespace pw {

namespace {

std::string reason_of(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case EACCES: case EPERM: return "permission denied";
    case ELOOP: return "too many levels of symbolic links";
    case ENAMETOOLONG: return "the file name is too long";
    case EISDIR: return "is a directory";
    default: return os::reason(error);
  }
}

// Why a name cannot be opened: a missing file in the tool's usual words.
std::string missing(int error) {
  if (error == ENOENT || error == ENOTDIR) return "no such file";
  return "cannot be read (" + reason_of(error) + ")";
}

std::string too_large(size_t max_bytes) {
  return "larger than " + std::to_string(max_bytes) + " bytes, more than --max-pixels allows";
}

// Reads what remains of `fd` into `out`, refusing more than `max_bytes`.
void read_all(int fd, size_t max_bytes, size_t expected, Bytes &out) {
  out.clear();
  out.reserve(expected < max_bytes ? expected : max_bytes);
  unsigned char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Refused("cannot be read (" + reason_of(errno) + ")");
    }
    if (n == 0) return;
    if (static_cast<size_t>(n) > max_bytes - out.size()) throw Refused(too_large(max_bytes));
    out.insert(out.end(), chunk, chunk + n);
  }
}

// By name only a regular file is read: a FIFO or a device could block or
// never end. Standard input is how a pipe's data arrives, so there only a
// terminal (which nobody means to type an image into) is refused.
void check_kind(const struct stat &st, bool standard_input) {
  if (S_ISDIR(st.st_mode)) throw Refused("is a directory");
  if (standard_input) {
    if (os::is_terminal(0)) throw Refused("standard input is a terminal; pipe or redirect an image into it");
    return;
  }
  if (!S_ISREG(st.st_mode)) throw Refused("not a regular file");
}

struct Closer {
  int fd;
  ~Closer() { if (fd >= 0) ::close(fd); }
};

}  // namespace

void read_input(const std::string &name, size_t max_bytes, Bytes &out) {
  if (name == "-") {
    struct stat st;
    if (::fstat(0, &st) != 0) throw Refused("standard input cannot be read (" + reason_of(errno) + ")");
    check_kind(st, true);
    read_all(0, max_bytes, S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0, out);
    return;
  }
  // Asked before opening: opening a FIFO for reading waits for a writer.
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) throw Refused(missing(errno));
  check_kind(st, false);
  if (static_cast<uint64_t>(st.st_size) > max_bytes) throw Refused(too_large(max_bytes));
  // O_NONBLOCK: should the name become a FIFO meanwhile, open does not wait.
  Closer file{::open(name.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) throw Refused(missing(errno));
  if (::fstat(file.fd, &st) != 0) throw Refused("cannot be read (" + reason_of(errno) + ")");
  check_kind(st, false);
  read_all(file.fd, max_bytes, static_cast<size_t>(st.st_size), out);
}

}  // namespace pw
