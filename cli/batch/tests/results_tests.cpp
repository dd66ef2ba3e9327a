// The results file read back line by line, appended after a cut line, the
// batch's report, and --merge.
#include <cstdio>
#include <functional>

#include "batch/batch.h"
#include "batch/report.h"
#include "batch/results.h"
#include "files/tests/temp_folder.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

class ResultsTest : public testing::TempFolder {};

// The flush comes before the rewind so that buffered writes reach the file and are read back. The
// position is left at the end.
std::string text_of(std::FILE *file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// The search restarts one past each match, so overlapping matches count: "aa" in "aaa" gives 2.
size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST_F(ResultsTest, RowsAreReadLineByLineAndMustBeWhole) {
  // Row outputs are absolute paths under the "out" folder, so read_rows accepts them; the
  // "/elsewhere" row is outside it and is skipped.
  std::string out = (fs::current_path() / "out").string();
  // Line by line: 1 is kept; 2 is invalid UTF-8; 3 is no row; 4 is outside out; 5 is empty and
  // skipped without a warning; 6 is kLongestRow+5 bytes; 7 is kept; 8 has no newline, so it is a
  // cut line and dropped silently.
  write("r.tsv", "a.png\t152\t" + out + "/a.png\t3.5\n" + "\xff.png\t152\t" + out + "/x.png\t3.5\n" + "junk\n" +
                     "b.png\t152\t/elsewhere/b.png\t3.5\n" + "\n" + std::string(kLongestRow + 5, 'x') + "\n" +
                     "c.png\t152\t" + out + "/c.png\t3.5\n" + "d.png\t152\t" + out + "/d.png\t3.");
  std::FILE *warnings = std::tmpfile();
  std::vector<Outcome> rows = read_rows("r.tsv", "out", warnings);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].input, "a.png");
  EXPECT_EQ(rows[1].input, "c.png");
  EXPECT_EQ(text_of(warnings),
            "pellwick: r.tsv:2: not valid UTF-8; skipped\n"
            "pellwick: r.tsv:3: not a results row; skipped\n"
            "pellwick: r.tsv:4: its output is not in out; skipped\n"
            "pellwick: r.tsv:6: longer than 1048576 bytes; skipped\n");
  std::fclose(warnings);
  // A missing file gives no rows and no warning, and a null warnings stream is accepted.
  EXPECT_TRUE(read_rows("missing.tsv", "out", nullptr).empty());
}

TEST_F(ResultsTest, OnlyAFileOfRowsIsAResultsFile) {
  // An empty file, blank lines and a cut-short last line still count as results. Any line that is
  // no row, even after good rows, does not.
  const std::pair<const char *, bool> cases[] = {
      {"", true},
      {"a.png\t152\tout/a.png\t3.5\n\n", true},
      {"a.png\t152\tout/a.png\t3.5\nb.png\t15", true},  // a last line cut short
      {"my notes\n", false},
      {"my notes", false},
      {"a.png\t152\tout/a.png\t3.5\nmy notes\n", false},
  };
  for (const auto &[text, rows] : cases) {
    write("r.tsv", text);
    EXPECT_EQ(holds_only_rows("r.tsv"), rows) << text;
  }
}

TEST_F(ResultsTest, RowsAreAppendedAfterALineAKilledRunCut) {
  // The file ends in the middle of a line, as a killed run leaves it. append must start a new line
  // first, giving "a.png\t15\nb.png\n".
  write("r.tsv", "a.png\t15");
  {
    ResultsFile results("r.tsv");
    EXPECT_TRUE(results.append("b.png\n"));
    EXPECT_TRUE(results.close());
  }
  EXPECT_EQ(read("r.tsv"), "a.png\t15\nb.png\n");
  // No close() is called: the row is in the file once the temporary is gone.
  ResultsFile("new.tsv").append("c.png\n");
  EXPECT_EQ(read("new.tsv"), "c.png\n");
  // A folder that does not exist makes the constructor throw rather than return an unusable file.
  EXPECT_THROW(ResultsFile("missing/r.tsv"), Refused);
}

Outcome found(const std::string &input) {
  Outcome o;
  o.input = input;
  o.found = true;
  o.level = o.bin = 118;
  o.output = "/o/" + input;
  return o;
}

TEST_F(ResultsTest, TheReportSaysEachInputOnceAndCounts) {
  std::FILE *out = std::tmpfile(), *err = std::tmpfile();
  Outcome flat = found("flat.png");
  flat.found = false;
  flat.reason = "one gray level";
  {
    // The summary below shows 3 as done plus failed (2 + 1), and 2 as already done.
    Report report("r.tsv", 3, 2, false, out, err, false);
    report.done({found("a.png")});
    report.failed("x.png", "x.png: not an image this tool reads");
    // A not-found outcome still gets a table row and a results row, plus a warning that gives its
    // reason.
    report.done({flat});
    EXPECT_TRUE(report.finish());
    EXPECT_TRUE(report.not_found());
  }
  EXPECT_EQ(text_of(out), Outcome::table_heading() + "\n" + found("a.png").table_row() + "\n" + flat.table_row() + "\n");
  EXPECT_EQ(text_of(err),
            "pellwick: x.png: not an image this tool reads\n"
            "pellwick: warning: flat.png: no threshold (one gray level)\n"
            "pellwick: 2 done, 1 failed, 2 already done (skipped)\n");
  // The failed x.png has no row, so a later run does not count it as done.
  EXPECT_EQ(read("r.tsv"), found("a.png").row() + "\n" + flat.row() + "\n");
  std::fclose(out);
  std::fclose(err);
}

TEST_F(ResultsTest, LostResultsAndLostOutputAreSaidOnceAndFailTheBatch) {
  struct Case {
    const char *name;
    const char *results;
    bool full_stdout;
    const char *said;
  } cases[] = {
      {"a results file on a full disk", "/dev/full", false,
       "pellwick: /dev/full: cannot be written (no space left on device); the results of this run are not recorded\n"},
      {"standard output on a full disk", "", true,
       "pellwick: standard output: cannot be written (no space left on device); the results are lost\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every write to /dev/full fails with "no space left on device".
    std::FILE *out = c.full_stdout ? std::fopen("/dev/full", "w") : std::tmpfile();
    std::FILE *err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Report report(c.results, 2, 0, false, out, err, false);
    report.done({found("a.png")});
    report.done({found("b.png")});
    EXPECT_TRUE(report.finish());
    std::string said = text_of(err);
    // Two rows fail to be written, yet the message must appear exactly once, and the summary still
    // follows.
    EXPECT_EQ(count(said, c.said), 1u) << said;
    EXPECT_NE(said.find("pellwick: 2 done, 0 failed\n"), std::string::npos);
    std::fclose(out);
    std::fclose(err);
  }
}

TEST_F(ResultsTest, JsonObjectsForFailuresAndABarOnATerminal) {
  std::FILE *out = std::tmpfile(), *err = std::tmpfile();
  // With these two flags set, a failure becomes a JSON object on `out` and progress is drawn as a
  // bar on `err`.
  Report report("", 1, 0, true, out, err, true);
  report.failed("x.png", "x.png: not an image this tool reads");
  EXPECT_TRUE(report.finish());
  EXPECT_EQ(text_of(out), "{\"input\": " + json_string("x.png") + ", \"error\": " +
                              json_string("x.png: not an image this tool reads") + "}\n");
  std::string said = text_of(err);
  EXPECT_NE(said.find("\r[##############################] 1/1"), std::string::npos) << said;
  // 79 spaces blank the bar's line before the summary is written over it.
  EXPECT_NE(said.find("\r" + std::string(79, ' ') + "\rpellwick: 0 done, 1 failed\n"), std::string::npos);
  std::fclose(out);
  std::fclose(err);
}

class MergeTest : public testing::TempFolder {
 protected:
  // a.png done by task 0 into out/, LIST naming it.
  void SetUp() override {
    TempFolder::SetUp();
    write("a.png", "x");
    write("list.txt", "a.png\n");
    write("out/a.png", "mask");
    write("out/results-0.tsv", "a.png\t152\tout/a.png\t3.5\n");
  }
  int merge() {
    Options o;
    o.mode = Mode::kMerge;
    o.operands = {"list.txt", "out"};
    return run_merge(o);
  }
};

TEST_F(MergeTest, NeverReplacesAFileThatIsNotItsOwn) {
  struct Case {
    const char *name;
    std::function<void()> setup;
    const char *message;
  } cases[] = {
      {"a file of the user's", [] { write("out/results.tsv", "my notes\n"); },
       "out/results.tsv: exists and is not a results file of this tool; refusing to replace it (move it away)"},
      {"an input, through a link", [] { fs::create_symlink("../a.png", "out/results.tsv"); },
       "out/results.tsv: is the input a.png; refusing to replace it (move out/results.tsv away)"},
      {"an input, through a hard link", [] { fs::create_hard_link("a.png", "out/results.tsv"); },
       "out/results.tsv: is the input a.png;"},
      {"LIST, through a link", [] { fs::create_symlink("../list.txt", "out/results.tsv"); },
       "out/results.tsv: is the list list.txt;"},
      {"a task's results, through a link", [] { fs::create_symlink("results-0.tsv", "out/results.tsv"); },
       "out/results.tsv: is out/results-0.tsv, which the merge reads;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file. For a symlink, fs::remove deletes the link and not its
    // target.
    fs::remove("out/results.tsv");
    c.setup();
    // Reading through a link reads its target, so the snapshot covers the file the merge would
    // have overwritten.
    std::string before = read("a.png") + read("list.txt") + read("out/results-0.tsv") + read("out/results.tsv");
    std::string message;
    try {
      // If merge does not throw, message stays empty and the find below fails the case.
      merge();
    } catch (const Refused &e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(read("a.png") + read("list.txt") + read("out/results-0.tsv") + read("out/results.tsv"), before);
  }
}

TEST_F(MergeTest, RowsInTheListsOrderInThisVersionsColumns) {
  write("list.txt", "b.png\na.png\nb.png\n");
  // The older column layout has an empty second field; b.png's output file does not exist yet.
  write("out/results-1.tsv", "b.png\t\tout/b.png\t2.0\t\t0..255\tfalse\t\n");
  // Only a.png's row is written. b.png is listed twice but has no output.
  EXPECT_EQ(merge(), 1);  // b.png's output is missing: not done
  EXPECT_EQ(count(read("out/results.tsv"), "\n"), 1u);
  // rfind with position 0 only matches at the start, so it tests whether the text begins with
  // a.png's row.
  EXPECT_EQ(read("out/results.tsv").rfind("a.png\t152\tout/a.png\t", 0), 0u);
  // a.png's row is rewritten with the current columns, ending in "152\t0..255\ttrue\t".
  EXPECT_NE(read("out/results.tsv").find("\t152\t0..255\ttrue\t\n"), std::string::npos);
  write("out/b.png", "mask");
  // This time the results.tsv the first merge wrote is replaced. b.png comes first in the list's
  // order, and its duplicate gives one row, so there are 2 lines.
  EXPECT_EQ(merge(), 0);  // and its own results.tsv is replaced
  EXPECT_EQ(read("out/results.tsv").rfind("b.png\t\tout/b.png\t", 0), 0u);
  EXPECT_EQ(count(read("out/results.tsv"), "\n"), 2u);
}

}  // namespace
}  // namespace pw
