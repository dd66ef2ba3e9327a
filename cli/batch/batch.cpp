/*
 * Runs the tool's two bulk modes: thresholding many input files across threads, and merging the
 * per-run results files into one results.tsv. In batch mode run_batch gathers and plans the jobs,
 * drops those a resumed run already finished, and claims their outputs through one shared
 * SafeWriter. A pool of threads then pulls jobs by an atomic index. Each thread reuses one
 * Worker's buffers and runs threshold, which reads, decodes, optionally masks, thresholds and
 * encodes one input, commits its files through the writer and reports to the shared Report.
 * run_merge instead reads the results-*.tsv rows in OUT and writes them in list order.
 */
#include "batch/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "batch/plan.h"
#include "batch/report.h"
#include "batch/results.h"
#include "files/input.h"
#include "files/os.h"

namespace fs = std::filesystem;

namespace pw {

namespace {

// Upper bound on the thread count, whether the count comes from the core count or from the
// options.
constexpr int kMaxThreads = 64;

// The largest input file read: room for every pixel in the widest sample type, and headers.
size_t max_input_bytes(uint64_t max_pixels) {
  // Eight bytes per pixel plus 64 MiB for headers; for example, 1,000,000 pixels allow 8,000,000 +
  // 67,108,864 = 75,108,864 bytes. Above UINT64_MAX >> 4 the product could overflow, so the limit
  // saturates instead.
  uint64_t bytes = max_pixels > (UINT64_MAX >> 4) ? UINT64_MAX : max_pixels * 8 + (uint64_t{64} << 20);
  // Clamped again where size_t is narrower than 64 bits.
  return bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
}

// An input's mask under --mask-dir: DIR/<its folder below its root>/ with the
// input's own name, or else its stem with the first readable extension found.
std::string find_mask(const std::string &mask_dir, const Job &job) {
  // job.below is the input's folder relative to its root, so masks mirror the input tree under
  // mask_dir.
  fs::path folder = os::to_path(mask_dir) / os::to_path(job.below);
  std::string name = os::from_path(os::to_path(job.input).filename());
  std::vector<std::string> names = {name};
  // With no dot, rfind gives npos and the stem is the whole name.
  std::string stem = name.substr(0, name.rfind('.'));
  for (const char *extension : {"png", "tif", "tiff", "bmp", "gif", "webp", "jpg", "jpeg"}) {
    std::string upper = extension;
    // The shift upper-cases the letters, which is all these extensions hold.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    names.push_back(stem + "." + extension);
    names.push_back(stem + "." + upper);
  }
  // Candidates are tried in order: the input's own name first, then each extension in lower case
  // before upper case. The first regular file, following links, wins.
  for (const std::string &candidate : names) {
    std::string path = os::from_path(folder / os::to_path(candidate));
    if (os::stat(path, true).kind == os::Kind::kRegular) return path;
  }
  throw Refused("no mask for it in " + mask_dir + " (" + os::from_path(folder / os::to_path(stem)) + ".png or another image)");
}

// A mask image's first page as the pixels that count: a pixel counts where any of its bytes is not zero.
void mask_of(const Picture &picture, const std::string &path, const Page &like, Mask &out) {
  // Only the mask's first page is used, and it must match the size of the image's first page.
  const Page &page = picture.pages.at(0);
  if (page.width != like.width || page.height != like.height) {
    throw Refused("its mask " + path + " is " + std::to_string(page.width) + " x " + std::to_string(page.height) +
                  " pixels, the image " + std::to_string(like.width) + " x " + std::to_string(like.height));
  }
  size_t size = bytes_per_pixel(page.type);
  // Channels are derived from the buffer: a 10 x 10 mask with 1 byte per sample and 300 bytes of
  // samples has 3 channels, so the step is 3 bytes.
  size_t channels = size == 0 ? 0 : page.samples.size() / (page.width * page.height * size);
  size_t step = size * (channels == 0 ? 1 : channels);
  out.width = page.width;
  out.height = page.height;
  out.objects.assign(page.width * page.height, 0);
  // The second condition stops at the end of a short buffer; pixels past it stay 0 and do not
  // count.
  for (size_t i = 0; i < out.objects.size() && (i + 1) * step <= page.samples.size(); i++) {
    const unsigned char *pixel = &page.samples[i * step];
    out.objects[i] = std::any_of(pixel, pixel + step, [](unsigned char b) { return b != 0; }) ? 1 : 0;
  }
}

// The size and the value range come from the first page and first outcome only; the found count
// covers every outcome.
std::string verbose_line(const std::string &input, const Picture &picture, const std::vector<Outcome> &outcomes, double ms) {
  const Page &first = picture.pages.at(0);
  const Outcome &o = outcomes.at(0);
  size_t found = static_cast<size_t>(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome &x) { return x.found; }));
  std::string line = input + ": " + std::to_string(first.width) + " x " + std::to_string(first.height) + " pixels";
  if (picture.pages.size() > 1) line += ", " + std::to_string(picture.pages.size()) + " pages";
  line += o.binned ? ", values " + format_number(o.min) + ".." + format_number(o.max) + " in 256 bins" : ", 8-bit levels";
  line += ", " + std::to_string(found) + " of " + std::to_string(outcomes.size()) + " level" +
          (outcomes.size() == 1 ? "" : "s") + " found, " + format_millis(ms) + " ms";
  return line;
}

// One thread's buffers, reused for all its inputs.
struct Worker {
  // Kept per thread, so inputs processed by the same thread overwrite the previous input's
  // pictures, mask and work.
  Bytes bytes, mask_bytes;
  Picture picture, mask_picture;
  Mask mask;
  Work work;
};

// A job refused during planning is reported without reading anything. Refusals inside the inner
// try get the input's name prefixed. Refusals from the commit already name their file, and memory
// or other exceptions get their own messages. Every failure ends the job through report.failed.
void threshold(const Job &job, const Options &o, SafeWriter &writer, Report &report, Worker &w) {
  if (!job.refusal.empty()) return report.failed(job.input, job.refusal);
  auto begin = std::chrono::steady_clock::now();
  try {
    std::vector<PendingFile> files;
    try {
      for (const std::string &file : {job.output, job.plot}) {
        std::error_code error;
        fs::path folder = os::to_path(file).parent_path();
        // create_directories gives false without an error when the folder exists, so only a real
        // error fails the job. An empty plot path is skipped.
        if (!file.empty() && !fs::create_directories(folder, error) && error) {
          return report.failed(job.input, os::from_path(folder) + ": cannot be created (" + os::reason(error.value()) + ")");
        }
      }
      DecodeLimits limits;
      limits.max_pixels = o.max_pixels;
      read_input(job.input, max_input_bytes(o.max_pixels), w.bytes);
      decode_image(w.bytes.data(), w.bytes.size(), limits, w.picture);
      const Mask *mask = nullptr;
      if (!o.batch.mask_dir.empty()) {
        std::string path = find_mask(o.batch.mask_dir, job);
        // The mask file is read and decoded under the same byte and pixel limits as the image.
        read_input(path, max_input_bytes(o.max_pixels), w.mask_bytes);
        decode_image(w.mask_bytes.data(), w.mask_bytes.size(), limits, w.mask_picture);
        mask_of(w.mask_picture, path, w.picture.pages.at(0), w.mask);
        mask = &w.mask;
      }
      // Work is reused across jobs, so the previous input's outcomes must go before thresholding.
      w.work.outcomes.clear();
      threshold_picture(w.picture, o.settings, mask, w.work);
      for (Outcome &outcome : w.work.outcomes) {
        outcome.input = job.input;
        outcome.output = job.output;
      }
      // The mask output is always queued. A plot is added only when a plot path was planned and at
      // least one outcome exists, and its title is the first outcome's line.
      files.push_back({job.output, encode_masks(o.batch.format, w.work.masks, o.settings.mask_values, w.picture.resolution)});
      if (!job.plot.empty() && !w.work.outcomes.empty()) {
        w.work.plot.title = w.work.outcomes[0].line();
        files.push_back({job.plot, plot_svg(w.work.plot)});
      }
    } catch (const Refused &e) {
      return report.failed(job.input, job.input + ": " + e.what());
    }
    // The commit runs outside the inner try, so its Refused reaches the outer handler with its
    // message unchanged.
    writer.commit(std::move(files));  // its refusals name the file
    // The time is measured after the commit, so it includes writing the files, and every page's
    // outcome gets the same figure.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    for (Outcome &outcome : w.work.outcomes) outcome.ms = ms;
    report.done(w.work.outcomes);
    if (o.verbose) report.note(verbose_line(job.input, w.picture, w.work.outcomes, ms));
  } catch (const Refused &e) {
    report.failed(job.input, e.what());
  } catch (const std::bad_alloc &) {
    report.failed(job.input, job.input + ": not enough memory (lower --max-pixels or --threads)");
  } catch (const std::exception &e) {
    report.failed(job.input, job.input + ": internal error: " + e.what());
  }
}

}  // namespace

int run_batch(const Options &options) {
  const BatchSettings &s = options.batch;
  os::ignore_broken_pipes();  // a closed pipe fails a write, which the report says
  SafeWriter writer(options.force);
  std::vector<std::string> listed = s.list.empty() ? std::vector<std::string>() : read_list(s.list);
  // The batch's own folders are left out of a walk: its outputs are no inputs.
  std::vector<std::string> skip = {s.out_dir};
  if (!s.plot_dir.empty()) skip.push_back(s.plot_dir);
  std::vector<Job> jobs = plan_batch(gather(options.operands, listed, s, skip), s, writer);
  std::error_code error;
  fs::create_directories(os::to_path(s.out_dir), error);
  if (error) throw Refused(s.out_dir + ": cannot be created (" + os::reason(error.value()) + ")");
  std::set<std::string> done;
  // Resume only has an effect when a results file is named; its finished inputs are checked
  // against out_dir.
  if (s.resume && !s.results.empty()) done = finished_inputs(s.results, s.out_dir, stderr);
  std::vector<Job> todo;
  for (Job &job : jobs) {
    // A job counts as finished only when its input is in the results and its output path exists as
    // anything at all.
    bool finished = !job.output.empty() && done.count(job.input) && os::stat(job.output, true).kind != os::Kind::kNone;
    if (!finished) todo.push_back(std::move(job));
  }
  // Only jobs still to do have their outputs claimed, after the finished ones are filtered out.
  claim_outputs(todo, writer);
  Report report(s.results, static_cast<int>(todo.size()), static_cast<int>(jobs.size() - todo.size()), options.json,
                stdout, stderr, os::is_terminal(2));
  // With threads unset on an 8-core machine and 3 jobs, this gives min(8, 64) = 8, then min(8, 64,
  // 3) = 3. With no jobs the outer max still gives 1.
  int threads = s.threads > 0 ? s.threads : std::min(os::cores(), kMaxThreads);
  threads = std::max(1, std::min({threads, kMaxThreads, static_cast<int>(todo.size())}));
  std::atomic<size_t> next{0};
  auto work = [&] {
    Worker worker;
    for (size_t i = next++; i < todo.size(); i = next++) threshold(todo[i], options, writer, report, worker);
  };
  std::vector<std::thread> pool;
  // The calling thread is itself one of the workers, so only threads - 1 are started.
  for (int t = 1; t < threads; t++) pool.emplace_back(work);
  work();
  for (std::thread &thread : pool) thread.join();
  bool incomplete = report.finish();
  // Exit 1 when the report is incomplete, or under strict when some level was not found.
  return incomplete || (options.strict && report.not_found()) ? 1 : 0;
}

int run_merge(const Options &options) {
  // Two operands are required: the list of inputs and the output folder.
  if (options.operands.size() != 2) throw Usage("--merge takes LIST and OUT (see --help)");
  const std::string &list = options.operands[0], &out = options.operands[1];
  os::ignore_broken_pipes();
  std::vector<std::string> inputs = read_list(list);
  std::vector<std::string> results;
  std::error_code error;
  fs::directory_iterator entries(os::to_path(out), error), end;
  for (; !error && entries != end; entries.increment(error)) {
    std::string name = os::from_path(entries->path().filename());
    // Twelve characters is the shortest name that is both "results-" and ".tsv".
    if (name.size() >= 12 && name.compare(0, 8, "results-") == 0 && name.compare(name.size() - 4, 4, ".tsv") == 0) {
      results.push_back(os::from_path(entries->path()));
    }
  }
  if (error) throw Refused(out + ": cannot be read (" + os::reason(error.value()) + ")");
  // The files are sorted, so for a repeated input and page the row from the file that sorts last
  // wins at the assignment below.
  std::sort(results.begin(), results.end());
  std::string target = os::from_path(os::to_path(out) / "results.tsv");

  // OUT/results.tsv replaced only when it is none of the files the merge
  // reads (links followed) and, if it is there, holds nothing but rows.
  SafeWriter writer(true);
  // Keys are file_key values, so the same file reached through another path still clashes. Inputs
  // keep their first description via emplace, while result files and the list overwrite theirs.
  std::map<std::string, std::string> read;
  for (const std::string &input : inputs) read.emplace(file_key(input), "the input " + input);
  for (const std::string &file : results) read[file_key(file)] = file + ", which the merge reads";
  if (list != "-") read[file_key(list)] = "the list " + list;
  auto clash = read.find(file_key(target));
  if (clash != read.end()) {
    throw Refused(target + ": is " + clash->second + "; refusing to replace it (move " + target + " away)");
  }
  // An existing target is replaced only when every line in it is a row.
  if (os::stat(target, true).kind == os::Kind::kRegular && !holds_only_rows(target)) {
    throw Refused(target + ": exists and is not a results file of this tool; refusing to replace it (move it away)");
  }
  // Read files are protected and the target claimed before any row is read, so the commit cannot
  // land on an input.
  for (const std::string &input : inputs) writer.protect(input, "the input " + input);
  for (const std::string &file : results) writer.protect(file, file);
  if (list != "-") writer.protect(list, "the list " + list);
  writer.claim(target, "the merged results");

  std::map<std::string, std::map<int, Outcome>> rows;
  for (const std::string &file : results) {
    for (Outcome &row : read_rows(file, out, stderr)) rows[row.input][row.page] = std::move(row);
  }
  std::string merged;
  std::vector<std::string> missing;
  std::set<std::string> seen;
  for (const std::string &input : inputs) {
    // An input listed more than once is written once, and seen.size() is the number of distinct
    // inputs.
    if (!seen.insert(input).second) continue;
    auto pages = rows.find(input);
    // An input counts as done only with rows and an existing output for its lowest-numbered page.
    if (pages != rows.end() && os::stat(pages->second.begin()->second.output, true).kind != os::Kind::kNone) {
      // Pages come out in ascending page number, the inner map's order.
      for (const auto &[page, row] : pages->second) merged += row.row() + "\n";
    } else {
      missing.push_back(input);
    }
  }
  // The merged file is written even when inputs are missing; the exit status reports them.
  writer.commit({{target, Bytes(merged.begin(), merged.end())}});
  if (!missing.empty()) {
    std::fprintf(stderr, "%s: %zu input(s) not done:\n", kToolName, missing.size());
    for (const std::string &input : missing) std::fprintf(stderr, "  %s\n", input.c_str());
    return 1;
  }
  std::printf("%s: all %zu inputs done; results in %s\n", kToolName, seen.size(), target.c_str());
  // A buffered write to standard output fails only at the flush, so the flush and the error flag
  // are checked before returning 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: standard output: cannot be written (%s); the results are lost\n", kToolName,
                 os::reason(errno).c_str());
    return 1;
  }
  return 0;
}

}  // namespace pw
