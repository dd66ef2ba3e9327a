// The command line, read by the option table.
#include "tool/options.h"

#include <cstring>
#include <optional>

#include "tool/option_table.h"

namespace pw {

const char *const kToolName = "pellwick";

namespace {

// A name in the table is a flag when it takes no value. --demo, --help and --version are handled
// outside the table but count as flags too, so --help=x is refused as "takes no value" rather than
// as an unknown option.
bool is_flag(const std::string &name) {
  const OptionRow *row = find_option(name);
  if (row != nullptr) return row->count == 0;
  return name == "--demo" || name == "--help" || name == "--version";
}

// The arguments with --option=VALUE split in two (--range=A..B in three);
// nullopt stands for the "--" that ends the options.
std::vector<std::optional<std::string>> split(const std::vector<std::string> &args) {
  std::vector<std::optional<std::string>> out;
  // Once "--" has been seen, every later argument passes through untouched, even one with '=' or a
  // leading dash.
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (options && arg == "--") {
      options = false;
      out.emplace_back();
      continue;
    }
    const size_t eq = arg.find('=');
    // Only --NAME=VALUE with at least one character of name is split, so "--=x" falls through as a
    // plain argument. The value may be empty: --suffix= yields an empty string.
    if (options && arg.compare(0, 2, "--") == 0 && eq != std::string::npos && eq > 2) {
      const std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
      const OptionRow *row = find_option(name);
      // An =VALUE on a flag or on an unknown name is refused here, before the main loop could take
      // the value for an operand.
      if (row == nullptr || row->count == 0) {
        throw usage(is_flag(name) ? name + " takes no value" : "unknown option " + name);
      }
      out.emplace_back(name);
      if (row->count == 2) {
        // START..END, or START,END.
        const size_t dots = value.find(".."), comma = value.find(',');
        // The first separator wins. For "10..20", dots is 2 and comma is npos, so at=2 and
        // width=2, giving "10" and "20". For "1,5", at=1 and width=1. With neither separator both
        // are npos, and the check below refuses. A second separator after the first is refused
        // too: "1,2..3" finds ".." at 3.
        const size_t at = dots < comma ? dots : comma;
        const size_t width = dots < comma ? 2 : 1;
        if (at == std::string::npos || value.find("..", at + width) != std::string::npos ||
            value.find(',', at + width) != std::string::npos) {
          throw usage(name + "= takes START..END, not '" + value + "'");
        }
        out.emplace_back(value.substr(0, at));
        out.emplace_back(value.substr(at + width));
      } else {
        out.emplace_back(value);
      }
      continue;
    }
    // After "--" no lookup is made, so an argument spelled like an option stays an operand.
    const OptionRow *row = options ? find_option(arg) : nullptr;
    out.emplace_back(arg);
    // The values, however they begin (a file named -x, a suffix -mask).
    for (int k = 0; row != nullptr && k < row->count && i + 1 < args.size(); ++k) out.emplace_back(args[++i]);
  }
  return out;
}

// Options for a mode that reads no other option: the defaults, the mode and any operands.
Options alone(Mode mode, std::vector<std::string> operands = {}) {
  Options options;
  options.mode = mode;
  options.operands = std::move(operands);
  return options;
}

// A level of --matrix's START END, in the words the matrix tool always used.
int matrix_level(const std::string &text, const std::string &what) {
  // The range check is parse_integer's. Its refusal is replaced so the message reads "must be a
  // level in 0..255".
  try {
    return static_cast<int>(parse_integer(text, what, 0, 255));
  } catch (const Usage &) {
    throw Usage(what + " must be a level in 0..255, not '" + text + "'");
  }
}

// --matrix FILE [START END]: the arguments after it are taken as they stand,
// as the matrix tool took them (a file named -x is a file).
Options matrix_command_line(const std::vector<std::string> &raw) {
  // raw[0] is --matrix or --matrix=FILE. In the second form FILE is put back as the first
  // argument, so "--matrix=m.bin 3 9" gives the same list as "--matrix m.bin 3 9".
  std::vector<std::string> args(raw.begin() + 1, raw.end());
  if (raw[0] != "--matrix") args.insert(args.begin(), raw[0].substr(std::strlen("--matrix=")));
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) return alone(Mode::kHelp);
  // Two arguments are refused, since START without END has no meaning.
  if (args.size() != 1 && args.size() != 3) {
    throw Usage("expected FILE [START END], got " + std::to_string(args.size()) + " arguments (usage: " +
                kToolName + " --matrix FILE [START END])");
  }
  Options options = alone(Mode::kMatrix);
  MatrixSettings &m = options.matrix;
  m.file = args[0];
  if (args.size() == 3) {
    m.start = matrix_level(args[1], "START");
    m.end = matrix_level(args[2], "END");
    // START equal to END passes: a range of one level.
    if (m.start > m.end) {
      throw Usage("bad range " + std::to_string(m.start) + ".." + std::to_string(m.end) + ": START is above END");
    }
  }
  return options;
}

}  // namespace

// Standalone modes are recognised before the table is read. The one-word modes count only as the
// whole command line; --matrix and --merge count only as the first argument. Everything else goes
// through split and the table.
Options parse_command_line(const std::vector<std::string> &raw) {
  if (raw.empty()) {
    throw Usage(std::string("no INPUT; usage: ") + kToolName +
                " [options] INPUT [OUTPUT] (--help for more, --demo for an example)");
  }
  // Beside other arguments these words reach the loop below and are refused with "goes alone".
  if (raw.size() == 1) {
    if (raw[0] == "-h" || raw[0] == "--help") return alone(Mode::kHelp);
    if (raw[0] == "--version") return alone(Mode::kVersion);
    if (raw[0] == "--demo") return alone(Mode::kDemo);
    if (raw[0] == "--man") return alone(Mode::kManPage);
  }
  if (raw[0] == "--matrix" || raw[0].compare(0, 9, "--matrix=") == 0) return matrix_command_line(raw);
  if (raw[0] == "--merge") {
    if (raw.size() != 3) throw usage("--merge takes LIST and OUT");
    return alone(Mode::kMerge, {raw[1], raw[2]});
  }
  const std::vector<std::optional<std::string>> args = split(raw);
  Parsing p;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    // A nullopt is split's "--" marker; every argument after it is an operand.
    if (!args[i]) {
      options = false;
      continue;
    }
    const std::string &arg = *args[i];
    if (!options) {
      p.options.operands.push_back(arg);
      continue;
    }
    if (const OptionRow *row = find_option(arg)) {
      std::string values[2];
      for (int k = 0; k < row->count; ++k) {
        // A value may not be the "--" marker. A command line ending too early, such as "--range
        // 5", is refused here.
        if (++i >= args.size() || !args[i]) throw usage(arg + " needs a value");
        values[k] = *args[i];
      }
      // The setter also records out_dir, results and batch_given, which the checks after the loop
      // read.
      row->set(p, values);
    } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--demo" || arg == "--merge" ||
               arg == "--man") {
      throw usage(arg + " goes alone");
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw usage("unknown option " + arg + " (a file whose name begins with - goes after --)");
    } else {
      p.options.operands.push_back(arg);
    }
  }
  Options &o = p.options;
  const size_t operands = o.operands.size();
  // Without --out-dir a batch option is refused, naming the first one given.
  if (!p.out_dir) {
    if (!p.batch_given.empty()) throw usage(p.batch_given.front() + " goes with --out-dir");
    if (operands == 0) throw usage("expected INPUT and an optional OUTPUT, got no operand");
    // More than two operands are many INPUTs, whose levels alone are wanted.
    if (operands > 2 && !o.compare.empty()) {
      throw usage("--compare takes one INPUT, not " + std::to_string(operands) + "; for many inputs, --out-dir DIR");
    }
    if (operands > 2 && !o.plot.empty()) {
      throw usage("--plot takes one INPUT, not " + std::to_string(operands) + "; a batch (--out-dir) has --plot-dir");
    }
    o.mode = Mode::kSingle;
    return o;
  }
  if (!o.compare.empty()) throw usage("--compare takes one INPUT, not --out-dir");
  if (!o.plot.empty()) throw usage("--plot takes one INPUT; a batch has --plot-dir");
  if (!o.mask.empty()) throw usage("--mask takes one INPUT; a batch has --mask-dir");
  if (o.batch.resume && !p.results) throw usage("--resume needs --results");
  // A batch may take its inputs from --list alone, so zero operands is accepted when a list is
  // named.
  if (operands == 0 && o.batch.list.empty()) throw usage("--out-dir needs INPUT files or --list");
  o.mode = Mode::kBatch;
  return o;
}

}  // namespace pw
