// A batch's plan, without decoding: which inputs, where each goes, what is
// refused for one input and what for the whole batch.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "batch/plan.h"
#include "files/tests/temp_folder.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

// Tests work in the temporary folder dir_ as the current folder, as the case loop below sets up,
// so relative names resolve inside it.
class PlanTest : public testing::TempFolder {
 protected:
  BatchSettings settings(const std::string &out_dir = "out") {
    BatchSettings s;
    s.out_dir = out_dir;
    return s;
  }
  std::vector<Job> plan(const std::vector<std::string> &operands, const BatchSettings &s,
                        const std::vector<std::string> &listed = {}) {
    SafeWriter writer(false);
    // The out-dir and plot-dir are the walk's skip folders, so files already in them are not taken
    // as inputs.
    std::vector<std::string> skip = {s.out_dir};
    if (!s.plot_dir.empty()) skip.push_back(s.plot_dir);
    return plan_batch(gather(operands, listed, s, skip), s, writer);
  }
  // Each job as "input>output below the folder" or "input!refusal".
  std::string summary(const std::vector<Job> &jobs) {
    std::string out;
    for (const Job &job : jobs) {
      out += out.empty() ? "" : " ";
      if (!job.refusal.empty()) {
        out += job.input + "!" + job.refusal;
      } else {
        // Paths relative to the current folder keep the expected strings short and independent of
        // where the temporary folder lies.
        out += job.input + ">" + fs::path(job.output).lexically_relative(fs::current_path()).string();
        if (!job.plot.empty()) out += "+" + fs::path(job.plot).lexically_relative(fs::current_path()).string();
      }
    }
    return out;
  }
  // Returns the batch refusal's message, or "" when planning succeeds.
  std::string refusal_of(const std::vector<std::string> &operands, const BatchSettings &s) {
    try {
      plan(operands, s);
    } catch (const Refused &e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(PlanTest, AFolderIsWalkedForImagesInTheOrderOfTheirPaths) {
  // Excluded below: hidden files and folders, notes.txt by its extension, ".png" as hidden,
  // outside.png and broken.png as links leaving the folder or leading nowhere, and the linked
  // folder, which is not entered; a.JPG matches by its lowered extension and inside.png stays
  // within imgs.
  for (const char *name : {"imgs/b.png", "imgs/a.JPG", "imgs/sub/c.tif", "imgs/.hidden.png", "imgs/.git/d.png",
                           "imgs/notes.txt", "imgs/.png", "elsewhere/e.png"}) {
    write(name, "x");
  }
  fs::create_symlink("b.png", "imgs/inside.png");
  fs::create_symlink("../elsewhere/e.png", "imgs/outside.png");
  fs::create_symlink("missing.png", "imgs/broken.png");
  fs::create_directory_symlink("../elsewhere", "imgs/linked");
  // Outputs follow the sorted paths below imgs, and sub/ is repeated under out because a walked
  // folder is its own root.
  EXPECT_EQ(summary(plan({"imgs/"}, settings())),
            "imgs/a.JPG>out/a.png imgs/b.png>out/b.png imgs/inside.png>out/inside.png imgs/sub/c.tif>out/sub/c.png");
}

TEST_F(PlanTest, OneFileUnderManySpellingsIsDoneOnce) {
  write("a.png", "x");
  std::string absolute = (fs::current_path() / "a.png").string();
  // Three operand spellings and one list line name a single file; the later ones share its output
  // key and input identity, so they yield no job.
  EXPECT_EQ(summary(plan({"a.png", "./a.png", absolute}, settings(), {"a.png"})), "a.png>out/a.png");
}

TEST_F(PlanTest, EachRefusalIsOneFailedInput) {
  write("a.png", "x");
  write("b\tc.png", "x");
  write("bad\xff.png", "x");
  write("outside/d.png", "x");
  write("root/e.png", "x");
  BatchSettings s = settings();
  s.keep_tree = "root";
  // Six operands give five jobs: / is refused as a file system root, and the walk of root/ finds
  // root/e.png again under the same name and output, so that one is dropped.
  std::vector<Job> jobs = plan({"/", "b\tc.png", "bad\xff.png", "outside/d.png", "root/e.png", "root/"}, s);
  ASSERT_EQ(jobs.size(), 5u);  // root/ walked finds root/e.png again: done once
  EXPECT_EQ(jobs[0].refusal, "/: not a regular file (a file system's root folder is not walked)");
  EXPECT_EQ(jobs[1].refusal, "b?c.png: the name holds a tab or a line break, which the results table cannot record; rename it");
  // The byte that is not UTF-8 shows as U+FFFD in the refusal.
  EXPECT_EQ(jobs[2].refusal, "bad\xEF\xBF\xBD.png: the file name is not UTF-8, which the results table cannot record; rename the file");
  EXPECT_EQ(jobs[3].refusal, "outside/d.png: is not under --keep-tree root");
  EXPECT_EQ(summary({jobs[4]}), "root/e.png>out/e.png");
}

TEST_F(PlanTest, AnUnreadableFolderInAWalkIsOneFailedInput) {
  write("imgs/a.png", "x");
  write("imgs/locked/b.png", "x");
  write("imgs/z.png", "x");
  ASSERT_EQ(chmod("imgs/locked", 0), 0);
  // Root reads every folder: the test then looks as another user.
  bool root = geteuid() == 0;
  if (root) {
    // The temporary folder is opened to other users so the other user can reach imgs at all.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // seteuid rather than setuid, so the test can switch back to root afterwards.
    ASSERT_EQ(seteuid(65534), 0);
  }
  std::vector<Job> jobs;
  std::string refused;
  try {
    // plan_batch only computes paths, so this out-dir is never created.
    jobs = plan({"imgs"}, settings("/tmp/pellwick-cli-unwritten"));
  } catch (const Refused &e) {
    refused = e.what();
  }
  // Root is restored before any further check, so a failing assertion cannot leave the process as
  // the other user.
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  // Permissions are restored so the temporary folder can be removed.
  chmod("imgs/locked", 0755);
  EXPECT_EQ(refused, "");
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].input, "imgs/a.png");
  // The locked folder is one refused input in its sorted place between a.png and z.png, and the
  // rest of the walk goes on.
  EXPECT_EQ(jobs[1].input + " " + jobs[1].refusal, "imgs/locked imgs/locked: cannot be read (permission denied)");
  EXPECT_EQ(jobs[2].input, "imgs/z.png");
}

TEST_F(PlanTest, OutputsInsideAWalkedFolderAreNotItsInputs) {
  write("a.png", "x");
  write("out/a.png", "an earlier run's output");
  write("plots/a.png", "x");
  BatchSettings s = settings("out");
  s.plot_dir = "plots";
  // Walking "." meets out/a.png and plots/a.png, but both folders are skip folders by identity, so
  // only ./a.png is an input; its plot takes the .svg extension.
  EXPECT_EQ(summary(plan({"."}, s)), "./a.png>out/a.png+plots/a.svg");
}

TEST_F(PlanTest, KeepTreeSuffixFormatAndShards) {
  for (const char *name : {"2019/01/img.jpg", "2019/02/img.jpg", "2019/03/img.jpg", "2019/04/img.jpg"}) write(name, "x");
  BatchSettings s = settings();
  s.keep_tree = "2019";
  s.suffix = "_mask";
  s.format = Format::kTiff;
  s.shard = 1;
  s.shards = 2;
  // Shard 1 of 2 keeps the inputs at indices 1 and 3; each output repeats the folder below 2019
  // with the suffix and .tif.
  EXPECT_EQ(summary(plan({"2019/01/img.jpg", "2019/02/img.jpg", "2019/03/img.jpg", "2019/04/img.jpg"}, s)),
            "2019/02/img.jpg>out/02/img_mask.tif 2019/04/img.jpg>out/04/img_mask.tif");
}

struct BatchRefusal {
  const char *name;
  std::function<void()> setup;
  std::vector<std::string> operands;
  std::function<void(BatchSettings &)> options;
  const char *message;
};

TEST_F(PlanTest, WhatNoJobCanSurviveRefusesTheBatch) {
  // Each case builds its own files and settings, and its expected message only needs to appear
  // within the thrown one.
  const BatchRefusal cases[] = {
      {"two inputs, one output", [] { write("x/a.png", "x"); write("y/a.jpg", "x"); }, {"x/a.png", "y/a.jpg"},
       [](BatchSettings &) {}, "x/a.png and y/a.jpg would both write"},
      {"an output onto an input", [] { write("a.png", "x"); write("b.gif", "x"); }, {"b.gif", "a.png"},
       [](BatchSettings &s) { s.out_dir = "."; }, "a.png: is an input, and a.png would overwrite it; choose another --out-dir"},
      {"a plot onto an input", [] { write("x.svg", "x"); }, {"x.svg"}, [](BatchSettings &s) { s.plot_dir = "."; },
       "--plot-dir: the plot of x.svg would overwrite the input x.svg"},
      {"a plot onto --results", [] { write("in.png", "x"); }, {"in.png"},
       [](BatchSettings &s) { s.plot_dir = "."; s.results = "in.svg"; },
       "--plot-dir: the plot of in.png would overwrite the --results file"},
      {"--results onto an input, through a link", [] { write("a.png", "x"); fs::create_symlink("a.png", "r.tsv"); },
       {"a.png"}, [](BatchSettings &s) { s.results = "r.tsv"; }, "r.tsv: is the input a.png; --results needs a file of its own"},
      {"--results onto an output", [] { write("a.png", "x"); }, {"a.png"}, [](BatchSettings &s) { s.results = "out/a.png"; },
       "out/a.png: is the output of a.png"},
      {"--results onto the list", [] { write("a.png", "x"); write("list.txt", "a.png\n"); }, {},
       [](BatchSettings &s) { s.results = "list.txt"; s.list = "list.txt"; }, "list.txt: is the --list file"},
  };
  // Each case starts in a freshly emptied temporary folder, so one case's files and links cannot
  // affect the next.
  for (const BatchRefusal &c : cases) {
    SCOPED_TRACE(c.name);
    fs::current_path(old_);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::current_path(dir_);
    c.setup();
    BatchSettings s = settings();
    c.options(s);
    // When a case sets --list, its names are read before gathering, just as operands are passed.
    std::vector<std::string> listed = s.list.empty() ? std::vector<std::string>() : read_list(s.list);
    std::string message;
    try {
      SafeWriter writer(false);
      // Only the out-dir is skipped here; no case walks a folder.
      plan_batch(gather(c.operands, listed, s, {s.out_dir}), s, writer);
    } catch (const Refused &e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST_F(PlanTest, ClaimsRefuseAForeignOutputAsOneFailedInput) {
  write("a.png", "x");
  write("b.png", "x");
  write("out/a.png", "the user's own");
  SafeWriter writer(false);
  BatchSettings s = settings();
  // No skip folders are given, since nothing here is walked.
  std::vector<Job> jobs = plan_batch(gather({"a.png", "b.png"}, {}, s, {}), s, writer);
  claim_outputs(jobs, writer);
  // out/a.png existed beforehand and was not written by the tool, so the claim fails for a.png
  // alone while b.png's succeeds.
  EXPECT_NE(jobs[0].refusal.find("out/a.png: exists and this tool did not write it"), std::string::npos);
  EXPECT_EQ(jobs[1].refusal, "");
  // plan_batch protected the inputs, so a direct claim on one throws.
  EXPECT_THROW(writer.claim("a.png"), Refused);  // the inputs are protected
}

TEST_F(PlanTest, ListsAreReadAsUtf8LineByLine) {
  // A CRLF line, an empty line, a line of spaces and a last line without LF: the blank lines are
  // skipped, the CR is dropped and the last line is kept.
  write("list.txt", "a.png\r\n\n   \nsub/b c.png\n\xC3\xA9.png");
  EXPECT_EQ(read_list("list.txt"), (std::vector<std::string>{"a.png", "sub/b c.png", "\xC3\xA9.png"}));
  write("bad.txt", "a.png\nb.png\n\xC3(.png\n");
  try {
    read_list("bad.txt");
    ADD_FAILURE() << "read";
  } catch (const Refused &e) {
    EXPECT_STREQ(e.what(), "bad.txt:3: not valid UTF-8 (lists are read as UTF-8)");
  }
  // A missing list and a folder given as a list both refuse.
  EXPECT_THROW(read_list("missing.txt"), Refused);
  EXPECT_THROW(read_list("."), Refused);
}

TEST(Utf8, OverlongSurrogatesAndCutSequencesAreNot) {
  // The cases mix valid text with each rejected kind the test name gives.
  const std::pair<const char *, bool> cases[] = {
      {"plain", true}, {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false},
      {"\xED\xA0\x80", false}, {"\xE2\x82", false}, {"\xFF", false}, {"\xF4\x90\x80\x80", false},
  };
  for (const auto &[text, valid] : cases) EXPECT_EQ(valid_utf8(text), valid) << text;
}

}  // namespace
}  // namespace pw
