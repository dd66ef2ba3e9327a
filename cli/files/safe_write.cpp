#include "files/safe_write.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "files/os.h"

namespace fs = std::filesystem;

namespace pw {

namespace {

// Temporaries are named .NAME.pellwick-HOST-PID-RANDOM.part: the writer's
// machine and process, so that a later run can tell one whose writer is
// gone, also in a folder that machines share.
const char kTempMark[] = ".pellwick-";
constexpr int64_t kStaleMs = 10 * 60 * 1000;  // another machine's, untouched this long
const int64_t kRunStart = os::now_ms();

std::string parent_of(const std::string &path) {
  std::string parent = os::from_path(os::to_path(path).parent_path());
  return parent.empty() ? "." : parent;
}

std::string name_of(const std::string &path) { return os::from_path(os::to_path(path).filename()); }

std::string join(const std::string &folder, const std::string &name) {
  return os::from_path(os::to_path(folder) / os::to_path(name));
}

std::string key_of(const os::FileInfo &info) {
  return "#" + std::to_string(info.device) + ":" + std::to_string(info.inode);
}

// `file` with its chain of links followed to its end (the file it writes);
// `quiet`: as far as it goes, rather than refused.
std::string follow_links(const std::string &file, bool quiet = false) {
  std::string path = file;
  for (int links = 0; os::stat(path, false).kind == os::Kind::kLink; links++) {
    std::error_code error;
    fs::path target = fs::read_symlink(os::to_path(path), error);
    if (links == 40 || error) {
      if (quiet) return path;
      throw Refused(file + ": cannot be written (" + (error ? os::reason(error.value()) : os::reason(ELOOP)) + ")");
    }
    path = target.is_absolute() ? os::from_path(target) : join(parent_of(path), os::from_path(target));
  }
  return path;
}

std::string random_hex() {
  thread_local std::random_device device;
  uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Whether `name` is a temporary of this tool's: its writer's host and pid.
bool temporary_name(const std::string &name, std::string &host, int64_t &pid) {
  const std::string part = ".part";
  size_t mark = name.rfind(kTempMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2 ||
      name.size() < part.size() || name.compare(name.size() - part.size(), part.size(), part) != 0) {
    return false;
  }
  std::string rest = name.substr(mark + sizeof kTempMark - 1, name.size() - part.size() - mark - (sizeof kTempMark - 1));
  if (rest.size() < 21 || rest[rest.size() - 17] != '-') return false;
  for (size_t i = rest.size() - 16; i < rest.size(); i++) {
    if (!std::isxdigit(static_cast<unsigned char>(rest[i])) || std::isupper(static_cast<unsigned char>(rest[i]))) return false;
  }
  rest.resize(rest.size() - 17);
  size_t dash = rest.rfind('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size() || rest.size() - dash > 19) return false;
  pid = 0;
  for (size_t i = dash + 1; i < rest.size(); i++) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    pid = pid * 10 + (rest[i] - '0');
  }
  host = rest.substr(0, dash);
  return true;
}

}  // namespace

std::string resolved(const std::string &path) {
  std::error_code error;
  fs::path absolute = fs::absolute(os::to_path(path), error);
  if (error) return path;
  // weakly_canonical resolves the links of the part that exists, and ".." after it.
  fs::path real = fs::weakly_canonical(absolute, error);
  return os::from_path(error ? absolute.lexically_normal() : real);
}

std::string file_key(const std::string &path) {
  os::FileInfo info = os::stat(path, true);
  if (info.kind != os::Kind::kNone) return key_of(info);
  return resolved(follow_links(path, true));
}

bool same_file(const std::string &a, const std::string &b) { return file_key(a) == file_key(b); }

struct SafeWriter::State {
  bool force;
  std::mutex mutex;
  std::map<std::string, std::string> protected_files;  // key: what it is
  std::map<std::string, std::string> claims;           // key: what claimed it
  std::set<std::string> cleaned;                       // folders rid of stale temporaries
  std::map<std::string, std::string> real_folders;     // a folder as named: with its links resolved

  std::string real_folder(const std::string &folder);
  std::string writer = os::host_name() + "-" + std::to_string(os::process_id());

  void check_replaceable(const std::string &real, const std::string &file) const;
  void remove_stale(const std::string &folder);
};

SafeWriter::SafeWriter(bool force) : state_(new State) { state_->force = force; }
SafeWriter::~SafeWriter() { delete state_; }

void SafeWriter::protect(const std::string &path) { protect(path, "an input"); }

void SafeWriter::protect(const std::string &path, const std::string &what) {
  std::string key = file_key(path);
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto claim = state_->claims.find(key);
  if (claim != state_->claims.end()) {
    throw Refused(path + ": is " + what + " and also " + claim->second + "; refusing to overwrite it");
  }
  state_->protected_files.emplace(key, what);
}

void SafeWriter::claim(const std::string &target) { claim(target, "another output"); }

void SafeWriter::claim(const std::string &target, const std::string &what) {
  if (target.empty() || target.back() == '/' || target.back() == fs::path::preferred_separator) {
    throw Refused(target + ": cannot be written (a folder, not a file name)");
  }
  std::string real = follow_links(target);
  os::FileInfo info = os::stat(real, true);
  if (info.kind == os::Kind::kDirectory) throw Refused(target + ": is a directory");
  std::string folder = info.kind == os::Kind::kNone ? state_->real_folder(parent_of(real)) : "";
  std::string key = info.kind != os::Kind::kNone ? key_of(info)
                    : folder.empty()            ? resolved(real)
                                                : join(folder, name_of(real));
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto input = state_->protected_files.find(key);
    if (input != state_->protected_files.end()) {
      throw Refused(target + ": is " + input->second + "; refusing to overwrite it");
    }
    auto other = state_->claims.find(key);
    if (other != state_->claims.end()) throw Refused(target + ": is also " + other->second);
    state_->claims.emplace(key, what);
  }
  if (info.kind == os::Kind::kRegular) state_->check_replaceable(real, target);
}

// A folder with its links resolved ("" when it is not there), looked up once
// a run: a batch writes many files into few folders.
std::string SafeWriter::State::real_folder(const std::string &folder) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto known = real_folders.find(folder);
    if (known != real_folders.end()) return known->second;
  }
  std::error_code error;
  fs::path real = fs::canonical(os::to_path(folder), error);
  if (error || !fs::is_directory(real, error)) return "";
  std::lock_guard<std::mutex> lock(mutex);
  return real_folders.emplace(folder, os::from_path(real)).first->second;
}

// Refuses to replace a regular file unless it is empty, bears the tool's
// mark, or force.
void SafeWriter::State::check_replaceable(const std::string &real, const std::string &file) const {
  if (force) return;
  os::FileInfo info = os::stat(real, true);
  if (info.kind != os::Kind::kRegular || info.size == 0) return;
  bool marked = false;
  if (info.size <= kLargestMarkedFile) {
    Bytes bytes(static_cast<size_t>(info.size));
    std::ifstream in(os::to_path(real), std::ios::binary);
    if (!in) throw Refused(file + ": cannot be read to check who wrote it (" + os::reason(errno) + ")");
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    marked = bears_mark(bytes.data(), static_cast<size_t>(in.gcount()));
  }
  if (!marked) {
    throw Refused(file + ": exists and this tool did not write it; refusing to replace it"
                         " (--force replaces it; for many inputs, --out-dir DIR)");
  }
}

// Removes, once per folder and run, the temporaries that killed runs left:
// regular files of this tool's name pattern, no input of this run, whose
// writer is gone (a process of this machine that no longer runs, or another
// machine's file untouched for ten minutes before this run began: a live
// writer keeps writing its own).
void SafeWriter::State::remove_stale(const std::string &folder) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!cleaned.insert(folder).second) return;
  }
  std::error_code error;
  fs::directory_iterator entries(os::to_path(folder), error), end;
  for (; !error && entries != end; entries.increment(error)) {
    std::string name = os::from_path(entries->path().filename()), host;
    int64_t pid = 0;
    if (!temporary_name(name, host, pid)) continue;
    std::string path = join(folder, name);
    os::FileInfo info = os::stat(path, false);
    if (info.kind != os::Kind::kRegular) continue;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (protected_files.count(key_of(info))) continue;
    }
    bool stale = host == os::host_name() ? os::process_gone(pid, info.mtime_ms) : info.mtime_ms < kRunStart - kStaleMs;
    if (stale) os::remove_file(path);  // left for a later run if it cannot go
  }
}

void SafeWriter::commit(std::vector<PendingFile> files, const Bytes *stdout_bytes) {
  struct Step {
    std::string real, temporary;
    bool through = false;  // a device or FIFO
  };
  std::vector<Step> steps(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    const std::string &file = files[i].target;
    if (file.empty() || file.back() == '/') throw Refused(file + ": cannot be written (a folder, not a file name)");
    std::string path = follow_links(file);
    os::FileInfo info = os::stat(path, true);
    if (info.kind == os::Kind::kDirectory) throw Refused(file + ": is a directory");
    std::string name = name_of(path);
    if (name.empty() || name == "." || name == "..") throw Refused(file + ": cannot be written (not a file name)");
    std::string folder = state_->real_folder(parent_of(path));
    if (folder.empty()) throw Refused(file + ": cannot be written (no such directory)");
    steps[i].real = join(folder, name);
    steps[i].through = info.kind == os::Kind::kOther;
    state_->check_replaceable(steps[i].real, file);
  }
  auto remove_temporaries = [&steps] {
    for (Step &step : steps) {
      if (!step.temporary.empty()) os::remove_file(step.temporary);
      step.temporary.clear();
    }
  };
  try {
    for (size_t i = 0; i < files.size(); i++) {
      if (steps[i].through) continue;
      std::string folder = parent_of(steps[i].real);
      state_->remove_stale(folder);
      int fd = -1;
      for (int attempt = 0; fd < 0 && attempt < 10; attempt++) {
        steps[i].temporary = join(folder, "." + name_of(steps[i].real) + kTempMark + state_->writer + "-" + random_hex() + ".part");
        fd = os::create_exclusive(steps[i].temporary);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) {
        int e = errno;
        steps[i].temporary.clear();
        throw Refused(files[i].target + ": cannot be written (" + os::reason(e) + ")");
      }
      os::FileInfo old = os::stat(steps[i].real, true);
      bool ok = os::write_all(fd, files[i].bytes.data(), files[i].bytes.size()) &&
                (old.kind != os::Kind::kRegular || os::set_mode(fd, old.mode)) && os::sync(fd);
      int e = errno;
      if (!os::close(fd) && ok) {
        ok = false;
        e = errno;
      }
      if (!ok) throw Refused(files[i].target + ": cannot be written (" + os::reason(e) + ")");
    }
    for (size_t i = 0; i < files.size(); i++) {
      if (!steps[i].through) continue;
      int fd = os::open_for_writing(steps[i].real);
      bool ok = fd >= 0 && os::write_all(fd, files[i].bytes.data(), files[i].bytes.size());
      int e = errno;
      if (fd >= 0 && !os::close(fd) && ok) {
        ok = false;
        e = errno;
      }
      if (!ok) throw Refused(files[i].target + ": cannot be written (" + os::reason(e) + ")");
    }
    if (stdout_bytes != nullptr) {
      // Before any rename: if standard output fails, nothing new is left.
      bool ok = std::fwrite(stdout_bytes->data(), 1, stdout_bytes->size(), stdout) == stdout_bytes->size();
      ok = std::fflush(stdout) == 0 && ok;
      if (!ok) throw Refused("-: cannot be written (" + os::reason(errno) + ")");
    }
    // The renames are not forced to disk: after a crash a target holds its
    // old content or the whole new file, never a part.
    for (size_t i = 0; i < files.size(); i++) {
      if (steps[i].through) continue;
      if (!os::rename_replace(steps[i].temporary, steps[i].real)) {
        throw Refused(files[i].target + ": cannot be written (" + os::reason(errno) + ")");
      }
      steps[i].temporary.clear();
    }
  } catch (...) {
    remove_temporaries();
    throw;
  }
}

}  // namespace pw
