// The few system calls the writer and the batch need beyond the standard
// library: a file's identity, creating a file exclusively without following
// a link, forcing it to disk, replacing by rename, whether a process still
// runs, the machine's name. All of them live in os.cpp: POSIX, and a Windows
// branch built with MinGW (it compiles; its behaviour is not yet tested).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pw::os {

enum class Kind { kNone, kRegular, kDirectory, kLink, kOther };  // kOther: a device, a FIFO, a socket

struct FileInfo {
  Kind kind = Kind::kNone;  // kNone: nothing there (or not reachable: `error` says why)
  uint64_t device = 0, inode = 0;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
  unsigned mode = 0;  // permission bits
  int error = 0;      // errno of a failed look, 0 when found or simply absent
};

// What is at `path`: through links (`follow`), or the link itself.
FileInfo stat(const std::string &path, bool follow);

// A reason in a few words for an errno value: "no such file", "permission denied", ...
std::string reason(int error);

// Paths as the system has them: bytes on POSIX, UTF-8 names on Windows.
std::filesystem::path to_path(const std::string &name);
std::string from_path(const std::filesystem::path &path);

// A descriptor of a file for writing; -1 on failure with errno set.
int create_exclusive(const std::string &path);  // a new file, never through a link
int open_for_writing(const std::string &path);  // an existing device or FIFO, written through
bool write_all(int fd, const unsigned char *data, size_t size);
bool sync(int fd);
bool set_mode(int fd, unsigned mode);
bool close(int fd);
bool rename_replace(const std::string &from, const std::string &to);
bool remove_file(const std::string &path);

// Appending rows to a file, created when missing.
int open_for_appending(const std::string &path);

int64_t process_id();
// Whether the process `pid` of this machine is gone: it no longer runs, or
// it began after `mtime_ms` (the number was reused).
bool process_gone(int64_t pid, int64_t mtime_ms);
// The machine's name in characters safe in a file name ([A-Za-z0-9.], others as '_').
std::string host_name();
int64_t now_ms();

bool is_terminal(int fd);  // 1 standard output, 2 standard error
void ignore_broken_pipes();  // a closed pipe then fails a write instead of ending the process
int cores();

}  // namespace pw::os
