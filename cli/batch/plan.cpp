/*
 * Turns a batch's operands and --list into inputs, then into jobs. gather walks each folder
 * operand with a recursive Walk that collects image paths below a root, sorts them, and passes
 * other operands and listed names through unchanged. plan_batch then decides every input's output
 * and plot from the whole list. It refuses a single input by setting that job's refusal, throws
 * Refused for clashes that spoil the whole batch, and keeps only this shard's jobs. The writer it
 * is given is left protecting inputs, the list and the results file, so claim_outputs, called
 * later on that writer, cannot claim them.
 */
#include "batch/plan.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "batch/results.h"
#include "files/os.h"

namespace fs = std::filesystem;

namespace pw {

namespace {

// Lowers ASCII only, byte by byte; every byte of a multibyte UTF-8 sequence is 0x80 or above and
// passes through unchanged, and no locale is consulted.
std::string lower(std::string text) {
  for (char &c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// When fs::absolute fails, the name as given is used instead; normalizing works only on the
// spelling and resolves no links, e.g. "./imgs/../a.png" under /w gives /w/a.png.
std::string absolute_normal(const std::string &name) {
  std::error_code error;
  fs::path absolute = fs::absolute(os::to_path(name), error);
  return os::from_path((error ? os::to_path(name) : absolute).lexically_normal());
}

// `path` relative to `root`, both absolute and normal; false when it lies outside.
bool below_root(const std::string &path, const std::string &root, fs::path &relative) {
  // lexically_relative gives "." for the root itself, which counts as inside, and an empty path
  // when no relative path can be formed, which counts as outside.
  relative = os::to_path(path).lexically_relative(os::to_path(root));
  return !relative.empty() && *relative.begin() != "..";
}

// State of one folder operand's walk: folder() recurses from the root and appends each image's
// path below it, or an unreadable folder's refusal, to found; gather then sorts found and turns it
// into inputs.
struct Walk {
  std::string given;  // the operand, without trailing separators
  std::string root, real_root;
  std::set<std::string> skip;  // identities of folders left out
  std::vector<std::pair<std::string, std::string>> found;  // path below the root, refusal

  // All names are collected before any is examined, so a read error partway through refuses the
  // whole folder rather than yielding part of it; found keeps directory order until gather sorts
  // it.
  void folder(const std::string &relative) {
    std::string path = relative.empty() ? root : os::from_path(os::to_path(root) / os::to_path(relative));
    std::error_code error;
    fs::directory_iterator entries(os::to_path(path), error), end;
    std::vector<std::string> names;
    for (; !error && entries != end; entries.increment(error)) names.push_back(os::from_path(entries->path().filename()));
    if (error) {
      // One refused input for the folder; the rest of the walk goes on.
      found.emplace_back(relative, "cannot be read (" + os::reason(error.value()) + ")");
      return;
    }
    for (const std::string &name : names) {
      if (name.empty() || name[0] == '.') continue;  // hidden
      std::string below = relative.empty() ? name : os::from_path(os::to_path(relative) / os::to_path(name));
      std::string full = os::from_path(os::to_path(root) / os::to_path(below));
      // The entry is examined without following links, so a link to a folder is not of the folder
      // kind and is never entered; the skip check uses the followed device:inode, so --out-dir or
      // --plot-dir inside the walk is left out even under another spelling.
      os::FileInfo info = os::stat(full, false);
      if (info.kind == os::Kind::kDirectory) {
        os::FileInfo real = os::stat(full, true);
        if (!skip.count(std::to_string(real.device) + ":" + std::to_string(real.inode))) folder(below);
      } else if (image_extension(name)) {
        if (info.kind == os::Kind::kLink) {
          std::error_code link_error;
          // canonical resolves the whole chain and fails on a broken link; the target is compared
          // with real_root, the root with its own links resolved, so a root that is itself reached
          // through a link still contains its files.
          fs::path target = fs::canonical(os::to_path(full), link_error);
          fs::path inside;
          // Links are followed only where they stay inside the folder (a broken one is no image of it).
          if (link_error || !below_root(os::from_path(target), real_root, inside)) continue;
        }
        // The found path is the link's or file's own name below the root, not its target, so the
        // output is named after it.
        found.emplace_back(below, "");
      }
    }
  }
};

// Cuts at the last dot only: "img.tar.gz" gives "img.tar"; a name without a dot is its own stem.
std::string stem_of(const std::string &name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool image_extension(const std::string &name) {
  static const std::set<std::string> kImages = {"png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "webp"};
  size_t dot = name.rfind('.');
  // dot > 0 keeps a name such as ".png" from counting; the extension is lowered, so "a.JPG"
  // matches "jpg".
  return dot != std::string::npos && dot > 0 && kImages.count(lower(name.substr(dot + 1)));
}

// Decodes one sequence per step: the lead byte's high bits (0, 110, 1110, 11110) give the length,
// and each following byte must be 10xxxxxx and adds six bits. A bad sequence advances one byte
// only, so the continuation bytes left behind each fail too and each add their own U+FFFD to
// shown.
bool valid_utf8(const std::string &text, std::string *shown) {
  bool valid = true;
  if (shown) shown->clear();
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = length > 0 && i + length <= text.size();
    // For length 0 a value is still computed, but ok is already false, so the value is never used.
    unsigned long code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; ok && k < length; k++) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    ok = ok && !(length == 2 && code < 0x80) && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
         !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
    // Worked case: a two-byte lead with value bits 00000 and a continuation with bits 101111
    // decode to 0x2F, which is below 0x80, so the form is overlong and rejected.
    if (!ok) {
      valid = false;
      if (shown) *shown += "\xEF\xBF\xBD";
      i++;
      continue;
    }
    if (shown) *shown += text.substr(i, length);
    i += length;
  }
  return valid;
}

// Whether a list's line holds only white space: ASCII's, and Unicode's
// spaces and separators (U+2003 EM SPACE, U+3000, ...; not the no-break
// spaces), as lists written by other programs and hands pad lines with them.
static bool blank_line(const std::string &line) {
  // Only two- and three-byte sequences are decoded, enough for every space in the set, all of
  // which lie below U+10000. A four-byte lead, a cut sequence or a stray byte is taken as its
  // single byte, which is never in the set, so the line is not blank; read_list has already
  // checked the line for UTF-8.
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    uint32_t code = c;
    size_t length = 1;
    if (c >= 0xE0 && c < 0xF0 && i + 2 < line.size()) {
      code = ((c & 0x0Fu) << 12) | ((line[i + 1] & 0x3Fu) << 6) | (line[i + 2] & 0x3Fu);
      length = 3;
    } else if (c >= 0xC0 && c < 0xE0 && i + 1 < line.size()) {
      code = ((c & 0x1Fu) << 6) | (line[i + 1] & 0x3Fu);
      length = 2;
    }
    // 0x09 to 0x0D run from tab to carriage return and 0x1C to 0x1F are the ASCII separators;
    // 0x2007 is cut out of the 0x2000 to 0x200A run, while U+00A0 and U+202F lie outside every
    // range.
    const bool space = (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x20) || code == 0x1680 ||
                       (code >= 0x2000 && code <= 0x200A && code != 0x2007) || code == 0x2028 || code == 0x2029 ||
                       code == 0x205F || code == 0x3000;
    if (!space) return false;
    i += length;
  }
  return true;
}

// The whole list is read into memory before any line is split, so a failing read throws before any
// name is used.
std::vector<std::string> read_list(const std::string &list) {
  std::string bytes;
  if (list == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw Refused("-: cannot be read (" + os::reason(errno) + ")");
  } else {
    os::FileInfo info = os::stat(list, true);
    std::ifstream in(os::to_path(list), std::ios::binary);
    // The folder check follows the open because opening a folder as a stream may succeed; when the
    // open fails, the stat taken first supplies the reason, with errno as the fallback.
    if (info.kind == os::Kind::kDirectory) throw Refused(list + ": cannot be read (is a directory)");
    if (!in) throw Refused(list + ": cannot be read (" + os::reason(info.error ? info.error : errno) + ")");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw Refused(list + ": cannot be read (" + os::reason(errno) + ")");
  }
  std::vector<std::string> names;
  size_t number = 0;
  // number counts every line, blank ones too, so a refusal names the line's position in the file.
  // A last line without LF is still read, and a trailing LF adds no empty line because the loop
  // stops at the end of the bytes.
  for (size_t begin = 0; begin < bytes.size(); number++) {
    size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(begin, end - begin);
    // Only one CR right before the LF is dropped; a CR anywhere else stays in the name, and
    // plan_batch later refuses that name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!valid_utf8(line)) {
      throw Refused(list + ":" + std::to_string(number + 1) + ": not valid UTF-8 (lists are read as UTF-8)");
    }
    if (!blank_line(line)) names.push_back(line);
    begin = end + 1;
  }
  return names;
}

// Operands that are not folders (files, links to files, missing names) pass through unchecked with
// the --keep-tree root. Each path found in a walked folder gets that folder as its root, so
// outputs repeat the tree below it whatever --keep-tree says.
std::vector<BatchInput> gather(const std::vector<std::string> &operands, const std::vector<std::string> &listed,
                               const BatchSettings &settings, const std::vector<std::string> &skip) {
  std::string root = settings.keep_tree.empty() ? "" : absolute_normal(settings.keep_tree);
  std::set<std::string> skip_keys;
  // Skip folders are compared by the device and inode of their followed target; a skip name that
  // is not an existing folder adds nothing.
  for (const std::string &folder : skip) {
    os::FileInfo info = os::stat(folder, true);
    if (info.kind == os::Kind::kDirectory) skip_keys.insert(std::to_string(info.device) + ":" + std::to_string(info.inode));
  }
  std::vector<BatchInput> inputs;
  for (const std::string &operand : operands) {
    if (os::stat(operand, true).kind != os::Kind::kDirectory) {
      inputs.push_back({operand, root, ""});
      continue;
    }
    Walk walk;
    walk.root = absolute_normal(operand);
    std::error_code error;
    walk.real_root = os::from_path(fs::canonical(os::to_path(walk.root), error));
    // canonical also resolves links, so a folder linked to / is refused like / itself; a folder
    // that cannot be resolved is refused with the same words.
    if (error || os::to_path(walk.real_root) == os::to_path(walk.real_root).root_path()) {
      // A whole file system is no folder of images: one refused input, never a walk.
      inputs.push_back({operand, root, "not a regular file (a file system's root folder is not walked)"});
      continue;
    }
    walk.given = operand;
    // Trailing separators are trimmed so that joined names read "imgs/a.png" for the operand
    // "imgs/"; the name is never trimmed to empty.
    while (walk.given.size() > 1 && (walk.given.back() == '/' || walk.given.back() == fs::path::preferred_separator)) {
      walk.given.pop_back();
    }
    walk.skip = skip_keys;
    walk.folder("");
    // Sorting the pairs orders them by path below the root, byte by byte, so every run yields the
    // same order whatever the directory order; e.g. "a.JPG" comes before "b.png", which comes
    // before "sub/c.tif".
    std::sort(walk.found.begin(), walk.found.end());
    for (const auto &[below, refusal] : walk.found) {
      // An unreadable walked root has an empty path below it, so its refused input is the operand
      // as given.
      std::string name = below.empty() ? walk.given : os::from_path(os::to_path(walk.given) / os::to_path(below));
      inputs.push_back({name, walk.root, refusal});
    }
  }
  // Listed names come after every operand's inputs.
  for (const std::string &line : listed) inputs.push_back({line, root, ""});
  return inputs;
}

// Each input goes through the checks in order, and the first that fails becomes its refusal. Every
// input, refused or not, takes an index i, and the shard filter uses that index. Each shard
// therefore splits the same inputs the same way and meets every output clash.
std::vector<Job> plan_batch(const std::vector<BatchInput> &inputs, const BatchSettings &s, SafeWriter &writer) {
  std::map<std::string, std::string> writers;        // an output's identity: its input
  std::map<std::string, std::string> writers_input;  // an output's identity: its input's identity
  std::map<std::string, std::string> read;           // an input's identity: its name
  std::map<std::string, std::string> plots;          // a plot's identity: its input
  std::vector<Job> jobs;
  std::string out_dir = absolute_normal(s.out_dir);
  std::string plot_dir = s.plot_dir.empty() ? "" : absolute_normal(s.plot_dir);
  // The outputs' folder with its links resolved, once: one look per output then suffices.
  std::string real_out_dir = resolved(out_dir);
  // --format tiff writes .tif; every other format writes .png.
  std::string extension = s.format == Format::kTiff ? "tif" : "png";
  for (size_t i = 0; i < inputs.size(); i++) {
    const BatchInput &in = inputs[i];
    Job job;
    job.input = in.name;
    std::string shown;
    // The filename of "imgs/" is empty and that of "a/.." is ".."; both are refused as "not a file
    // name" below.
    fs::path name = os::to_path(in.name).filename();
    std::string absolute = absolute_normal(in.name);
    fs::path relative;
    if (!in.refusal.empty()) {
      job.refusal = in.name + ": " + in.refusal;
    } else if (!valid_utf8(in.name, &shown)) {
      job.refusal = shown + ": the file name is not UTF-8, which the results table cannot record; rename the file";
    } else if (in.name.find_first_of("\t\n\r") != std::string::npos) {
      // Since valid_utf8 passed, shown is the name itself; each tab or line break becomes '?' so
      // the refusal stays on one line.
      for (char &c : shown) c = (c == '\t' || c == '\n' || c == '\r') ? '?' : c;
      job.refusal = shown + ": the name holds a tab or a line break, which the results table cannot record; rename it";
    } else if (name.empty() || name == "." || name == ".." || in.name.back() == '/') {
      job.refusal = in.name + ": not a file name";
    } else if (!in.root.empty() && !below_root(absolute, in.root, relative)) {
      job.refusal = in.name + ": is not under --keep-tree " + s.keep_tree;
    } else {
      // Example: "2019/02/img.jpg" with suffix "_mask" gives the stem "img_mask".
      job.stem = stem_of(os::from_path(name)) + s.suffix;
      // Under a root, the input's folders below it repeated: none for ROOT itself or a file right in it.
      fs::path below = in.root.empty() || relative == "." ? fs::path() : relative.parent_path();
      job.below = os::from_path(below);
      // With root 2019 and input 2019/02/img.jpg, relative is 02/img.jpg and below is 02, so the
      // output is OUT/02/img_mask.tif under --format tiff.
      fs::path output = (os::to_path(out_dir) / below / os::to_path(job.stem + "." + extension)).lexically_normal();
      fs::path plot = plot_dir.empty() ? fs::path()
                                       : (os::to_path(plot_dir) / below / os::to_path(job.stem + ".svg")).lexically_normal();
      fs::path inside;
      // The suffix is joined as it stands, so an output or plot that leaves its folder after
      // normalizing is refused here, for that input alone.
      if (!below_root(os::from_path(output), out_dir, inside) ||
          (!plot.empty() && !below_root(os::from_path(plot), plot_dir, inside))) {
        job.refusal = in.name + ": its output would fall outside --out-dir";
      } else {
        job.output = os::from_path(output);
        job.plot = os::from_path(plot);
        std::string input_key = file_key(in.name);
        // emplace keeps the first name given for a file, and that name is what later refusals
        // mention.
        read.emplace(input_key, in.name);
        std::string output_key;
        // Without a root every output lies directly in --out-dir, so its key is built in the
        // resolved out-dir from the file name. Until the file exists that key is the spelled path,
        // so two inputs with one file name collide before anything is written; once it exists, the
        // key is its file_key.
        if (in.root.empty()) {
          std::string flat = os::from_path(os::to_path(real_out_dir) / output.filename());
          os::FileInfo info = os::stat(flat, true);
          output_key = info.kind == os::Kind::kNone ? flat : file_key(flat);
        } else {
          output_key = file_key(job.output);
        }
        // A second input for one output key is either the same file (same name, or the same input
        // identity under another spelling) or a different one. The same file is dropped by
        // continue before the shard filter, so it yields no job in any shard; a different file
        // refuses the whole batch.
        auto [other, fresh] = writers.emplace(output_key, in.name);
        if (!fresh) {
          if (other->second == in.name || writers_input[output_key] == input_key) continue;  // one file, done once
          throw Refused(other->second + " and " + in.name + " would both write " + job.output + "; rename one of them");
        }
        writers_input[output_key] = input_key;
        if (!job.plot.empty()) plots.emplace(file_key(job.plot), in.name);
      }
    }
    // Example: with 2 shards, shard 1 keeps the inputs at indices 1 and 3 of 0 to 3.
    if (static_cast<int>(i % static_cast<size_t>(s.shards)) == s.shard) jobs.push_back(job);
  }
  // These checks run over all inputs, not just this shard's, so every shard refuses the same
  // batch.
  for (const auto &[key, input] : writers) {
    auto clash = read.find(key);
    if (clash != read.end()) {
      throw Refused(clash->second + ": is an input, and " + input + " would overwrite it; choose another --out-dir");
    }
  }
  // A --list read from standard input has no file to clash with, so it gets no key, as does an
  // unset list.
  std::string list = !s.list.empty() && s.list != "-" ? file_key(s.list) : "";
  std::string results = s.results.empty() ? "" : file_key(s.results);
  // A clash is named in this order of precedence: an input, another output, the --results file,
  // the --list file.
  for (const auto &[key, input] : plots) {
    std::string clash = read.count(key) ? "the input " + read[key]
                        : writers.count(key) ? "the output of " + writers[key]
                        : key == results ? "the --results file"
                        : key == list ? "the --list file" : "";
    if (!clash.empty()) {
      throw Refused("--plot-dir: the plot of " + input + " would overwrite " + clash + "; choose another --plot-dir");
    }
  }
  if (!results.empty()) {
    std::string clash = read.count(results) ? "is the input " + read[results]
                        : writers.count(results) ? "is the output of " + writers[results]
                        : results == list ? "is the --list file" : "";
    if (!clash.empty()) throw Refused(s.results + ": " + clash + "; --results needs a file of its own");
    // Runs only after the name clashes pass: check_results_file reads the file's first bytes and
    // refuses an image.
    check_results_file(s.results);
  }
  // Only inputs that reached an output are in read; inputs refused earlier are not protected.
  for (const auto &[key, input] : read) writer.protect(input, "the input " + input);
  if (!list.empty()) writer.protect(s.list, "the --list file");
  if (!results.empty()) writer.protect(s.results, "the --results file");
  return jobs;
}

// Runs after plan_batch on the same writer and skips jobs already refused. A Refused from a claim,
// such as for an existing file the tool did not write or a protected one, becomes that job's
// refusal instead of ending the batch.
void claim_outputs(std::vector<Job> &jobs, SafeWriter &writer) {
  for (Job &job : jobs) {
    if (!job.refusal.empty()) continue;
    try {
      writer.claim(job.output, "the output of " + job.input);
      if (!job.plot.empty()) writer.claim(job.plot, "the plot of " + job.input);
    } catch (const Refused &e) {
      job.refusal = e.what();
    }
  }
}

}  // namespace pw
