// Two operands: INPUT OUTPUT as ever, or two INPUTs when the second is a
// file of someone else's that an OUTPUT would replace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "tool/single.h"

namespace pw {
namespace {

TEST(Operands, SecondIsOutputOrInput) {
  char pattern[] = "/tmp/pellwick-operands-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, text = dir + "/notes.png", empty = dir + "/empty.png";
  std::FILE *f = std::fopen(text.c_str(), "wb");
  std::fputs("someone else's file", f);
  std::fclose(f);
  std::fclose(std::fopen(empty.c_str(), "wb"));
  const struct {
    std::vector<std::string> args;
    bool output;
  } cases[] = {
      {{"a.png", "-"}, true},
      {{"a.png", dir + "/absent.png"}, true},
      {{"a.png", empty}, true},                       // empty files were always replaced
      {{"a.png", dir}, true},                         // refused as an OUTPUT, as before
      {{"a.png", "/dev/null"}, true},                 // a device is written through
      {{"a.png", text}, false},                       // someone else's file: two INPUTs
      {{"--force", "a.png", text}, true},
      {{"--compare", "c.png", "a.png", text}, true},
      {{"--plot", "p.svg", "a.png", text}, true},
      {{"a.png"}, false},
      {{"a.png", "b.png", dir + "/absent.png"}, false},  // more than two: all INPUTs
  };
  for (const auto &c : cases) {
    EXPECT_EQ(second_is_output(parse_command_line(c.args)), c.output) << ::testing::PrintToString(c.args);
  }
  ::unlink(text.c_str());
  ::unlink(empty.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace pw
