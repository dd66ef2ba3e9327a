// --help and the man page come from the option table: every option in both.
#include <gtest/gtest.h>

#include <sstream>

#include "tool/option_table.h"

namespace pw {
namespace {

std::string roff_name(const std::string &name) {
  std::string out;
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(Help, EveryOptionInHelpAndManPage) {
  const std::string help = help_text(), man = man_page();
  for (const OptionRow &row : option_table()) {
    const std::string head = std::string("\n  ") + row.name + (row.value ? std::string(" ") + row.value : "") + " ";
    EXPECT_NE(help.find(head), std::string::npos) << row.name;
    const std::string entry = row.value ? ".BI \"" + roff_name(row.name) + " \" \"" : ".B " + roff_name(row.name) + "\n";
    EXPECT_NE(man.find(".TP\n" + entry), std::string::npos) << row.name;
    // Each help line of the option, as --help wraps it, is in the help text.
    std::istringstream lines(row.help);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(help.compare(0, 40, "usage: pellwick [options] INPUT [OUTPUT]"), 0);
}

TEST(Help, ManPageIsRoffWithItsSections) {
  const std::string man = man_page();
  EXPECT_EQ(man.compare(0, 15, ".TH PELLWICK 1 "), 0);
  size_t at = 0;
  for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXAMPLES", "EXIT STATUS",
                              "ENVIRONMENT", "SEE ALSO"}) {
    const size_t found = man.find(std::string("\n.SH ") + section + "\n");
    ASSERT_NE(found, std::string::npos) << section;
    EXPECT_GT(found, at) << section << " out of order";
    at = found;
  }
  // A line that begins with '.' or '\'' is a request to roff: only ours may.
  std::istringstream lines(man);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    const std::string request = line.substr(0, line.find(' '));
    EXPECT_TRUE(request == ".TH" || request == ".SH" || request == ".SS" || request == ".TP" || request == ".B" ||
                request == ".BI" || request == ".PP" || request == ".br" || request == ".nf" || request == ".fi")
        << line;
  }
  // Text keeps roff's escape character as text, and minus signs as such.
  EXPECT_NE(man.find("pellwick \\-\\-json *.tif > levels.jsonl"), std::string::npos);
}

}  // namespace
}  // namespace pw
