// --help and the man page, both from the option table and the same text.
#include <string>
#include <vector>

#include "tool/option_table.h"

namespace pw {

namespace {

// Each entry is one usage form without the tool's name. help_text puts "usage: " before the first
// and seven spaces before the rest, so that all forms line up. man_page passes each through roff
// after ".B pellwick", so their dashes become minus signs.
const char *const kSynopsis[] = {
    "[options] INPUT [OUTPUT]",
    "[options] INPUT INPUT...",
    "--out-dir DIR [options] [INPUT|FOLDER...]",
    "--merge LIST OUT",
    "--matrix FILE [START END]",
    "--demo | --help | --version",
};

// Paragraphs, lines as --help wraps them.
const char *const kDescription[] = {
    "Reads INPUT (PNG, JPEG, BMP, GIF, TIFF, WebP; - for standard input), builds\n"
    "its co-occurrence matrix (each pixel with its right and its lower neighbour),\n"
    "chooses the threshold level N, prints 'INPUT: threshold N' and, given OUTPUT,\n"
    "writes the mask there: levels above N white (the objects), the others black.\n"
    "OUTPUT's extension picks the format (.png, .tif/.tiff, .bmp, .gif; none: PNG;\n"
    "JPEG is refused, being lossy); - writes PNG to standard output (not to a\n"
    "terminal; the level line then goes to standard error). An existing OUTPUT is\n"
    "replaced only if this tool wrote it (PNG and TIFF outputs are marked), or\n"
    "with --force. Outputs keep the input's resolution.",

    "Three or more operands without --out-dir are INPUTs whose levels alone are\n"
    "wanted: no mask is written; a line (or JSON object) per input, in order, and\n"
    "for an input that fails one line on standard error and exit status 1. Two\n"
    "operands are always INPUT OUTPUT.",

    "8-bit gray images keep their levels; gray images above 8 bits are binned into\n"
    "256 levels over a value range (--values), and N is given in their units\n"
    "('threshold 2007 (bin 81 of 1024..4095)'); colour becomes gray by --gray.\n"
    "When no level scores above zero (a flat image, no pairs of pixels) the line\n"
    "says 'INPUT: no threshold (REASON)', a warning goes to standard error, the\n"
    "mask is all background, and the exit status stays 0 (1 with --strict).\n"
    "A level that lies inside a class of pixels, where another noise draw may\n"
    "move it, is fragile: a warning says so, with its margin.\n"
    "Each page of a multi-page TIFF gets its level ('scan.tif[2]: threshold 114')\n"
    "and a page of the mask, which must then be a TIFF.",
};

// help_text prints this after the non-batch options and the "--" line. man_page gives it its own
// .PP paragraph in the same place, at the end of the first pass over the table.
const char *const kAfterOptions =
    "Every option with a value also takes the form --option=VALUE\n"
    "(--range=START..END).";

// In --help this paragraph sits directly above the batch options, as their heading. The man page
// instead closes DESCRIPTION with it and heads the batch options with a .SS line.
const char *const kBatch =
    "Batch (--out-dir): every INPUT into DIR/NAME.png; a FOLDER is walked for images\n"
    "(hidden files skipped, links out of it not followed), each into DIR/<its path\n"
    "below FOLDER>. A line per finished file on standard output, a progress bar on\n"
    "standard error when that is a terminal.";

// These paragraphs come after every option in --help. In the man page they end DESCRIPTION, each
// after a .PP, before OPTIONS begins.
const char *const kEnd[] = {
    "--merge LIST OUT: the results of a batch split into shards (OUT/results-K.tsv)\n"
    "merged into OUT/results.tsv in LIST's order; the inputs not done are listed,\n"
    "and the exit status is then 1.",

    "--demo copies the bundled sample image into ./pellwick-sample/ and thresholds it.\n"
    "Exit status: 0 done, 1 some inputs of a batch or of many INPUTs failed (or,\n"
    "with --strict, had no threshold), 2 an error.",
};

// Help text starts at column 2 + kColumn = 21. The hand-written "--" line in help_text is padded
// to that same column and must change with it.
constexpr size_t kColumn = 19;  // an option's name and value, then its help

// Writes, in table order, only the rows whose batch flag equals `batch`. A head of 19 characters,
// such as "  --range START END", gets two spaces to reach column 21. A head of 21 or more ends its
// line, and the help starts on the next line at column 21.
void option_lines(std::string &out, bool batch) {
  for (const OptionRow &row : option_table()) {
    if (row.batch != batch) continue;
    std::string head = std::string("  ") + row.name + (row.value ? std::string(" ") + row.value : "");
    const std::string indent(2 + kColumn, ' ');
    head += head.size() < indent.size() ? std::string(indent.size() - head.size(), ' ') : "\n" + indent;
    out += head;
    // The table's help strings are wrapped already. Each '\n' becomes a newline plus the indent,
    // so continuation lines stay under column 21.
    for (const char *c = row.help; *c; ++c) out += *c == '\n' ? "\n" + indent : std::string(1, *c);
    out += '\n';
  }
}

// Text for roff: its escape character and its control characters at a
// line's start kept as text, minus signs as such (so options copy well).
std::string roff(const std::string &text) {
  std::string out;
  for (char c : text) {
    // "\e" prints a backslash in roff. "\&" is a zero-width character that keeps a leading '.' or
    // '\'' from being read as a request. out.empty() covers the text's first character, since it
    // has no '\n' before it.
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += std::string("\\&") + c;
    else out += c;
  }
  return out;
}

// A paragraph of --help as one line for roff to fill.
std::string filled(const std::string &text) {
  // Newlines become spaces before roff runs, so nothing is left at a line's start but the first
  // character, and roff refills the text at the page's width instead of keeping --help's breaks.
  std::string out = text;
  for (char &c : out) c = c == '\n' ? ' ' : c;
  return roff(out);
}

}  // namespace

// The order is: synopsis, description, non-batch options, "--", kAfterOptions, kBatch, batch
// options, kEnd. man_page keeps the same option order in two passes.
std::string help_text() {
  std::string out;
  // The array's element count, since kSynopsis is a plain array.
  for (size_t i = 0; i < sizeof kSynopsis / sizeof *kSynopsis; ++i) {
    out += std::string(i == 0 ? "usage: " : "       ") + kToolName + " " + kSynopsis[i] + "\n";
  }
  for (const char *paragraph : kDescription) out += std::string("\n") + paragraph + "\n";
  out += "\n";
  option_lines(out, false);
  // This line is written by hand because "--" is no row of the option table.
  out += "  --                 the arguments after it are files, even if they begin with -\n";
  out += std::string(kAfterOptions) + "\n\n" + kBatch + "\n";
  option_lines(out, true);
  for (const char *paragraph : kEnd) out += std::string("\n") + paragraph + "\n";
  return out;
}

// The .TH date field is left empty. The version comes from pellwick_version. The text after NAME
// is written already escaped ("\\-"), since it does not pass through roff.
std::string man_page() {
  std::string out = std::string(".TH PELLWICK 1 \"\" \"") + kToolName + " " + pellwick_version() +
                    "\" \"User Commands\"\n"
                    ".SH NAME\n"
                    "pellwick \\- choose a gray-level threshold and write the two-level mask\n"
                    ".SH SYNOPSIS\n";
  // Each .br keeps one usage form per line, which roff would otherwise fill together.
  for (const char *form : kSynopsis) out += std::string(".B pellwick\n") + roff(form) + "\n.br\n";
  out += ".SH DESCRIPTION\n";
  // The .PP after the last description paragraph separates it from kBatch. kEnd's paragraphs each
  // start their own .PP.
  for (const char *paragraph : kDescription) out += filled(paragraph) + "\n.PP\n";
  out += filled(kBatch) + "\n";
  for (const char *paragraph : kEnd) out += ".PP\n" + filled(paragraph) + "\n";
  out += ".SH OPTIONS\n";
  // Pass 0 writes the general options and pass 1 the batch ones, under their .SS heading, matching
  // the two option_lines calls of help_text.
  for (int batch = 0; batch < 2; ++batch) {
    if (batch) out += ".SS Batch (with \\-\\-out\\-dir)\n";
    for (const OptionRow &row : option_table()) {
      if (row.batch != (batch == 1)) continue;
      // .BI alternates bold and italic between its quoted arguments. The name (with a trailing
      // space) is bold and the value italic, as in "--range START END".
      out += row.value ? ".TP\n.BI \"" + roff(row.name) + " \" \"" + roff(row.value) + "\"\n"
                        : ".TP\n.B " + roff(row.name) + "\n";
      out += filled(row.help) + "\n";
    }
    // Only after the general options, as in --help, so "--" and kAfterOptions never fall among the
    // batch entries.
    if (!batch) {
      out += ".TP\n.B \\-\\-\nthe arguments after it are files, even if they begin with \\-\n";
      out += ".PP\n" + filled(kAfterOptions) + "\n";
    }
  }
  // .nf turns filling off, so each example keeps its own line and its '#' comments stay aligned.
  // roff still escapes the dashes and any backslash.
  out += ".SH EXAMPLES\n.nf\n" + roff(
      "pellwick photo.jpg                    # photo.jpg: threshold 118\n"
      "pellwick photo.jpg mask.png           # the same line; mask.png written\n"
      "pellwick --dark scan.tif mask.tif     # dark objects on a light background\n"
      "pellwick --json *.tif > levels.jsonl  # levels only, one object per input\n"
      "convert in.jpg png:- | pellwick - - > mask.png\n"
      "pellwick --out-dir masks --results masks/results.tsv photos/\n"
      "pellwick --demo                       # the bundled sample, into ./pellwick-sample/\n") +
      ".fi\n";
  // Written already escaped, since this text does not pass through roff.
  out += ".SH EXIT STATUS\n"
         ".TP\n0\ndone (also when an input has no threshold, unless \\-\\-strict)\n"
         ".TP\n1\nsome inputs failed (a batch, many INPUTs) or, with \\-\\-strict, had no threshold\n"
         ".TP\n2\nan error: a refused command line, or one INPUT that could not be thresholded;"
         " nothing is written then\n";
  out += ".SH ENVIRONMENT\n"
         "None is read. Numbers are printed with a decimal point whatever the locale, and no"
         " temporary file is written outside the folders of the outputs.\n";
  // \fI and \fR switch to italic and back to roman around the names.
  out += ".SH SEE ALSO\n"
         "The library's C interface, \\fIpellwick.h\\fR, and its documentation under \\fIdocs/\\fR in the"
         " sources.\n";
  return out;
}

}  // namespace pw
