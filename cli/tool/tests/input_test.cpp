// Reading an input: regular files whole; folders, FIFOs and devices refused
// without waiting on them; sizes bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/input.h"

namespace pw {
namespace {

// Each test gets a new folder from mkdtemp, so the names it writes cannot meet those of another
// run or test.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellwick-input-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Only the three names a test may make are unlinked; unlinking one that was never made just
    // fails, and rmdir then finds the folder empty.
    for (const char *name : {"/file", "/empty", "/fifo"}) ::unlink((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }
  std::string write(const char *name, const std::string &text) {
    const std::string path = dir_ + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  }
  std::string dir_;
};

// Turns either result into one string a table row can hold: the refusal's text, or "read N" with N
// the size read_input left in bytes.
std::string outcome(const std::string &name, size_t max_bytes, Bytes &bytes) {
  try {
    read_input(name, max_bytes, bytes);
  } catch (const Refused &e) {
    return e.what();
  }
  return "read " + std::to_string(bytes.size());
}

TEST_F(Input, FilesAndRefusals) {
  const std::string file = write("/file", std::string(100000, 'x'));
  const std::string empty = write("/empty", "");
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string name;
    size_t max_bytes;
    std::string expected;
  } cases[] = {
      {file, 1000000, "read 100000"},
      {file, 100000, "read 100000"},
      {file, 99999, "larger than 99999 bytes, more than --max-pixels allows"},
      {empty, 10, "read 0"},
      {dir_, 10, "is a directory"},
      {fifo, 10, "not a regular file"},  // refused, not waited on
      {"/dev/zero", 10, "not a regular file"},
      {dir_ + "/missing", 10, "no such file"},
      {file + "/below", 10, "no such file"},
  };
  // One buffer serves every case and starts as {1, 2, 3}: "read 100000" rather than 100003, and
  // "read 0" after a refused case, show that a read replaces what the buffer held.
  Bytes bytes{1, 2, 3};
  for (const auto &c : cases) EXPECT_EQ(outcome(c.name, c.max_bytes, bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace pw
