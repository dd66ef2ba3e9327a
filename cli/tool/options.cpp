#include "tool/options.h"

namespace pw {

const char *const kToolName = "pellwick";

Options parse_command_line(const std::vector<std::string> &args) {
  Options options;
  for (const std::string &arg : args) {
    if (arg == "--help") options.mode = Mode::kHelp;
    else if (arg == "--version") options.mode = Mode::kVersion;
    else if (!arg.empty() && arg[0] == '-' && arg != "-") throw Usage("unknown option " + arg);
    else options.operands.push_back(arg);
  }
  return options;
}

std::string help_text() { return "usage: pellwick [options] INPUT [OUTPUT]\n"; }
std::string man_page() { return ""; }

}  // namespace pw
