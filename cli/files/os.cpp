/*
 * Gives the writer and the batch one interface over system calls, with a POSIX branch and a
 * Windows branch chosen at compile time. File calls return -1 or false on failure and leave errno
 * set, and reason() turns that errno into a few words for a message. stat() reports a missing path
 * as kind kNone with error 0, so absence is not treated as a failure. process_gone() checks
 * whether a pid still runs and also when it started, so a reused number is not taken for the
 * writer that left a file.
 */
#include "files/os.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pw::os {

// Common errno values get fixed wording; any other falls back to strerror with its first letter
// lowered, so a text starting "Bad" becomes "bad".
std::string reason(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case EACCES: case EPERM: return "permission denied";
    case ENOSPC: return "no space left on device";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case EROFS: return "read-only file system";
    case ELOOP: return "too many levels of symbolic links";
    default: break;
  }
  std::string text = std::strerror(error);  // the C locale's: the tool never sets another
  // Only an ASCII capital is lowered, so the reason reads well after "cannot be written (".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

int cores() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it cannot tell, so at least one core is reported.
  return n == 0 ? 1 : static_cast<int>(n);
}

// Works byte by byte, so each byte of a multi-byte UTF-8 character becomes one '_'; "my-box" gives
// "my_box", and an empty name gives "host".
static std::string safe_name(const std::string &name) {
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
    out += ok ? c : '_';
  }
  return out.empty() ? "host" : out;
}

#ifndef _WIN32

std::filesystem::path to_path(const std::string &name) { return std::filesystem::path(name); }
std::string from_path(const std::filesystem::path &path) { return path.string(); }

FileInfo stat(const std::string &path, bool follow) {
  FileInfo info;
  struct ::stat st;
  // lstat describes a link itself rather than its target, which is how kLink can be reported.
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    // A missing path leaves kind kNone with error 0; any other failure keeps its errno.
    info.error = errno == ENOENT ? 0 : errno;
    return info;
  }
  info.kind = S_ISREG(st.st_mode) ? Kind::kRegular
              : S_ISDIR(st.st_mode) ? Kind::kDirectory
              : S_ISLNK(st.st_mode) ? Kind::kLink
                                    : Kind::kOther;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.size = static_cast<uint64_t>(st.st_size);
  // For example, tv_sec 10 and tv_nsec 250000000 give 10250 ms.
  info.mtime_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  // Keeps the permission bits plus setuid, setgid and sticky, and drops the type bits, so set_mode
  // can give a replacement the old file's mode.
  info.mode = st.st_mode & 07777;
  return info;
}

int create_exclusive(const std::string &path) {
  // O_EXCL fails on anything there, a planted link included; O_NOFOLLOW says so twice.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Without O_CREAT, this opens only a path that already exists.
int open_for_writing(const std::string &path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }

int open_for_appending(const std::string &path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

// Loops over short writes and retries EINTR; a failure or a zero-byte write returns false with
// errno as write left it.
bool write_all(int fd, const unsigned char *data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool sync(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }  // EINVAL: a FIFO or device
bool set_mode(int fd, unsigned mode) { return ::fchmod(fd, mode) == 0; }
bool close(int fd) { return ::close(fd) == 0; }
bool rename_replace(const std::string &from, const std::string &to) { return ::rename(from.c_str(), to.c_str()) == 0; }
bool remove_file(const std::string &path) { return ::unlink(path.c_str()) == 0; }

int64_t process_id() { return static_cast<int64_t>(::getpid()); }

// When process `pid` began, in ms since the epoch (Linux's /proc), or -1.
static int64_t started_ms(int64_t pid) {
  // The command name sits in parentheses and may itself hold spaces or ')', so fields are counted
  // from the last ')'.
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(paren + 1));
  std::string field;
  // The first field after ')' is field 3, and field 22 is the start time in clock ticks since
  // boot.
  for (int i = 3; i <= 22 && fields >> field; i++) {
    if (i != 22) continue;
    std::ifstream proc_stat("/proc/stat");
    std::string line;
    while (std::getline(proc_stat, line)) {
      if (line.rfind("btime ", 0) == 0) {
        long ticks = ::sysconf(_SC_CLK_TCK);
        if (ticks <= 0) return -1;
        // Example: btime 1000 and 500 ticks at 100 per second give 1000000 + 5000 = 1005000 ms.
        return std::stoll(line.substr(6)) * 1000 + std::stoll(field) * 1000 / ticks;
      }
    }
  }
  // Returned when /proc is absent or unreadable, or no btime line is found.
  return -1;
}

bool process_gone(int64_t pid, int64_t mtime_ms) {
  if (pid == process_id()) return false;
  // A number outside the positive pid_t range cannot name a live process.
  if (pid <= 0 || pid > 0x7fffffff) return true;
  // Signal 0 only probes. EPERM means the process exists under another user, so it falls through.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  // An unknown start time (-1) counts as still running, so the file is kept.
  int64_t started = started_ms(pid);
  // A second's slack: the boot time is given in whole seconds.
  return started >= 0 && started > mtime_ms + 1000;
}

std::string host_name() {
  char name[256] = {};
  // Reading at most size-1 bytes into a zeroed array keeps a terminator even if the name is cut
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) return "host";
  return safe_name(name);
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
// With SIGPIPE ignored, write fails with EPIPE instead.
void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

#else  // Windows

std::filesystem::path to_path(const std::string &name) { return std::filesystem::u8path(name); }
std::string from_path(const std::filesystem::path &path) { return path.u8string(); }

static std::wstring wide(const std::string &name) { return to_path(name).wstring(); }

static int64_t filetime_ms(FILETIME t) {
  // FILETIME counts 100 ns ticks, so dividing by 10000 gives milliseconds.
  uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000) - 11644473600000LL;  // from 1601 to 1970
}

FileInfo stat(const std::string &path, bool follow) {
  FileInfo info;
  // BACKUP_SEMANTICS lets a folder be opened. OPEN_REPARSE_POINT opens a link itself, as lstat
  // does.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // An access mask of 0 only queries attributes, and the share flags keep others' opens from being
  // blocked.
  HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // Maps to errno values so that reason() can word them.
    info.error = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : e == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return info;
  }
  BY_HANDLE_FILE_INFORMATION i;
  if (GetFileInformationByHandle(h, &i)) {
    DWORD type = GetFileType(h);
    info.kind = (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow ? Kind::kLink
                : (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)             ? Kind::kDirectory
                : type == FILE_TYPE_DISK                                       ? Kind::kRegular
                                                                               : Kind::kOther;
    info.device = i.dwVolumeSerialNumber;
    info.inode = (static_cast<uint64_t>(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
    info.size = (static_cast<uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
    info.mtime_ms = filetime_ms(i.ftLastWriteTime);
    // Only the read-only attribute is known, so the mode is one of two values.
    info.mode = (i.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  } else {
    info.error = EIO;
  }
  CloseHandle(h);
  return info;
}

int create_exclusive(const std::string &path) {
  return _wopen(wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int open_for_writing(const std::string &path) { return _wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY); }

int open_for_appending(const std::string &path) {
  return _wopen(wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool write_all(int fd, const unsigned char *data, size_t size) {
  while (size > 0) {
    // _write takes an unsigned count, so large buffers go in pieces of at most 1 << 30 bytes.
    unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    int n = _write(fd, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool sync(int fd) { return _commit(fd) == 0; }
bool set_mode(int, unsigned) { return true; }  // Windows keeps no POSIX permissions
bool close(int fd) { return _close(fd) == 0; }

bool rename_replace(const std::string &from, const std::string &to) {
  // WRITE_THROUGH makes the call return only after the move is flushed.
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

bool remove_file(const std::string &path) { return DeleteFileW(wide(path).c_str()) != 0; }

int64_t process_id() { return static_cast<int64_t>(GetCurrentProcessId()); }

bool process_gone(int64_t pid, int64_t mtime_ms) {
  if (pid == process_id()) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A pid with no process gives ERROR_INVALID_PARAMETER; any other failure, such as access denied,
  // counts as still running.
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  FILETIME created, exited, kernel, user;
  DWORD code = 0;
  // The process is gone if it has exited or if it was created more than a second after the file
  // was last written.
  bool gone = (GetExitCodeProcess(h, &code) && code != STILL_ACTIVE) ||
              (GetProcessTimes(h, &created, &exited, &kernel, &user) && filetime_ms(created) > mtime_ms + 1000);
  CloseHandle(h);
  return gone;
}

std::string host_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "host";
  // size is now the count without the terminator. The name goes through path to UTF-8 before
  // safe_name.
  return safe_name(from_path(std::filesystem::path(std::wstring(name, size))));
}

bool is_terminal(int fd) { return _isatty(fd) != 0; }
void ignore_broken_pipes() {}

#endif

}  // namespace pw::os
