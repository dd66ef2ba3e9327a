// The one writer's rules: what it refuses, where it writes, all or none, and
// which leftovers of killed runs it removes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <optional>

#include "files/safe_write.h"
#include "files/tests/temp_folder.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

// Each test runs with its own fresh folder as the working folder.
class SafeWriteTest : public testing::TempFolder {};

Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A file bearing the tool's mark, when the encoder that makes one is built.
std::optional<std::string> marked_file() {
  // Encodes a 1x1 mask with one object as PNG and returns it only when bears_mark accepts it; any
  // exception or unmarked output gives nullopt so the caller can skip.
  try {
    Mask mask;
    mask.width = mask.height = 1;
    mask.objects = {1};
    Bytes png = encode_masks(Format::kPng, {mask}, MaskValues::kBits, Resolution());
    if (bears_mark(png.data(), png.size())) return std::string(png.begin(), png.end());
  } catch (const std::exception &) {
  }
  return std::nullopt;
}

// Names in the folder that look like the writer's temporaries.
int temporaries(const std::string &folder) {
  int n = 0;
  // Counts every name containing ".part", hidden or not.
  for (const auto &entry : fs::directory_iterator(folder)) n += entry.path().filename().string().find(".part") != std::string::npos;
  return n;
}

// target_after is nullptr where the target's content is not checked, as for a folder or a name
// ending in '/'.
struct ClaimCase {
  const char *name;
  std::function<void()> setup;  // in the test's folder
  const char *target;
  bool force;
  const char *refusal;  // part of the message; "" when written
  const char *target_after;  // the content `target` then holds (through links)
};

// The "the input" cases are refused even with force, and the empty file and the dangling link are
// written without it.
TEST_F(SafeWriteTest, ClaimsAndWritesFollowTheRules) {
  const ClaimCase cases[] = {
      {"a new file", [] {}, "out.png", false, "", "NEW"},
      {"an empty file holds nothing to lose", [] { write("out.png", ""); }, "out.png", false, "", "NEW"},
      {"a file of the user's", [] { write("out.png", "mine"); }, "out.png", false,
       "out.png: exists and this tool did not write it; refusing to replace it (--force replaces it", "mine"},
      {"a file of the user's, forced", [] { write("out.png", "mine"); }, "out.png", true, "", "NEW"},
      {"the input", [] { write("in.png", "input"); }, "in.png", true, "in.png: is the input in.png; refusing", "input"},
      {"the input through a link", [] { write("in.png", "input"); fs::create_symlink("in.png", "link.png"); },
       "link.png", true, "link.png: is the input in.png", "input"},
      {"the input through a hard link", [] { write("in.png", "input"); fs::create_hard_link("in.png", "hard.png"); },
       "hard.png", true, "hard.png: is the input in.png", "input"},
      {"the input through a linked folder", [] { write("in.png", "input"); fs::create_directory_symlink(".", "s"); },
       "s/in.png", true, "s/in.png: is the input", "input"},
      {"a folder", [] { fs::create_directory("out.png"); }, "out.png", true, "out.png: is a directory", nullptr},
      {"a name ending in /", [] {}, "out/", true, "out/: cannot be written (a folder, not a file name)", nullptr},
      {"a link to a new file", [] { fs::create_symlink("real.png", "link.png"); }, "link.png", false, "", "NEW"},
  };
  for (const ClaimCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves the folder, removes and recreates it, then enters it again, so no case sees
    // files another case made.
    fs::current_path(old_);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::current_path(dir_);
    c.setup();
    SafeWriter writer(c.force);
    // Protects in.png only in cases whose setup made it.
    if (exists("in.png")) writer.protect("in.png", "the input in.png");
    std::string refusal;
    try {
      writer.claim(c.target);
      // Either the claim or the commit may throw Refused; both are caught and the message compared
      // below.
      writer.commit({{c.target, bytes_of("NEW")}});
    } catch (const Refused &e) {
      refusal = e.what();
    }
    // A refusal is matched by substring, so only the stable part of the message is pinned.
    if (*c.refusal) {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    } else {
      EXPECT_EQ(refusal, "");
    }
    if (c.target_after) {
      EXPECT_EQ(read(c.target), c.target_after);
    }
    // Whether written or refused, no temporary may remain.
    EXPECT_EQ(temporaries("."), 0);
  }
}

TEST_F(SafeWriteTest, AFileBearingTheMarkIsReplacedWithoutForce) {
  std::optional<std::string> marked = marked_file();
  if (!marked) GTEST_SKIP() << "the encoder's mark is not built on this branch: a marked file cannot be made";
  write("out.png", *marked);
  SafeWriter writer(false);
  writer.claim("out.png");
  writer.commit({{"out.png", bytes_of("NEW")}});
  EXPECT_EQ(read("out.png"), "NEW");
}

// b.png is a link to a.png, which does not exist yet, so the two are still one target; the refusal
// names the first claim's `what`, "OUTPUT", not "--plot".
TEST_F(SafeWriteTest, AClaimTwiceOrOntoAProtectedFileIsRefused) {
  write("in.png", "input");
  fs::create_symlink("a.png", "b.png");
  SafeWriter writer(false);
  writer.protect("in.png", "the input");
  writer.claim("a.png", "OUTPUT");
  EXPECT_THROW(writer.claim("b.png", "--compare"), Refused);
  try {
    writer.claim("b.png", "--plot");
  } catch (const Refused &e) {
    EXPECT_STREQ(e.what(), "b.png: is also OUTPUT");
  }
  // Protecting an already claimed file is refused too, and "./in.png" is found to be the protected
  // in.png.
  EXPECT_THROW(writer.protect("a.png"), Refused);
  EXPECT_THROW(writer.claim("./in.png"), Refused);
}

// Commits without a claim; the link must remain a link while the file it points to gets the bytes.
TEST_F(SafeWriteTest, ALinkIsWrittenAtItsTargetAndStays) {
  write("real.png", "");
  fs::create_symlink("real.png", "link.png");
  SafeWriter writer(false);
  writer.commit({{"link.png", bytes_of("NEW")}});
  EXPECT_TRUE(fs::is_symlink("link.png"));
  EXPECT_EQ(read("real.png"), "NEW");
}

// The reader thread starts before the commit, since opening a FIFO for writing waits for a reader;
// neither /dev/null nor the FIFO may be replaced or leave a temporary.
TEST_F(SafeWriteTest, DevicesAndFifosAreWrittenThroughNotReplaced) {
  fs::create_symlink("/dev/null", "null.png");
  ASSERT_EQ(mkfifo("fifo.svg", 0600), 0);
  std::string got;
  std::thread reader([&got] { got = read("fifo.svg"); });
  SafeWriter writer(false);
  writer.commit({{"null.png", bytes_of("NEW")}, {"fifo.svg", bytes_of("<svg/>")}});
  reader.join();
  EXPECT_EQ(got, "<svg/>");
  EXPECT_TRUE(fs::is_symlink("null.png"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo("fifo.svg"));
  EXPECT_EQ(temporaries("."), 0);
}

// The replacement must carry the old file's 0640 mode.
TEST_F(SafeWriteTest, AReplacedFileKeepsItsPermissions) {
  write("out.png", "");
  ASSERT_EQ(chmod("out.png", 0640), 0);
  SafeWriter writer(false);
  writer.commit({{"out.png", bytes_of("NEW")}});
  struct stat st;
  ASSERT_EQ(stat("out.png", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read("out.png"), "NEW");
}

// Runs `body` with standard output on /dev/full, where every flush fails.
template <typename Body>
void with_full_stdout(Body body) {
  // Flushes first so output already buffered goes to the real standard output, then saves
  // descriptor 1 to restore it afterwards.
  std::fflush(stdout);
  int saved = dup(1);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, 1);
  close(full);
  body();
  // The failing flush leaves stdout's error flag set; clearing it before and after keeps the
  // failure from leaking into later output.
  std::clearerr(stdout);
  std::fflush(stdout);
  std::clearerr(stdout);
  dup2(saved, 1);
  close(saved);
}

TEST_F(SafeWriteTest, AllFilesOfOneInputOrNone) {
  write("a.png", "");
  write("b.png", "");
  SafeWriter writer(false);
  // The second file's folder is missing: nothing is written.
  EXPECT_THROW(writer.commit({{"a.png", bytes_of("A")}, {"missing/b.png", bytes_of("B")}}), Refused);
  // Standard output fails after both temporaries are complete: neither is renamed.
  Bytes image = bytes_of("IMAGE");
  // The temporaries are complete before standard output is written and renamed only after it, so a
  // failing standard output leaves both targets unchanged and, as the listing shows, no
  // temporaries behind.
  with_full_stdout([&] { EXPECT_THROW(writer.commit({{"a.png", bytes_of("A")}, {"b.png", bytes_of("B")}}, &image), Refused); });
  EXPECT_EQ(read("a.png"), "");
  EXPECT_EQ(read("b.png"), "");
  EXPECT_EQ(listing("."), "a.png b.png");
  // Root can create files in a read-only folder, so that case could not fail there.
  if (geteuid() == 0) {
    std::printf("note: the read-only folder case is skipped when run as root\n");
  } else {
    write("ro/b.png", "");
    // The folder is left read and search only, so creating b.png's temporary there fails and a.png
    // must not change.
    fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(writer.commit({{"a.png", bytes_of("A")}, {"ro/b.png", bytes_of("B")}}), Refused);
    EXPECT_EQ(read("a.png"), "");
    fs::permissions("ro", fs::perms::owner_all);
  }
  // The same writer still commits after the failed commits.
  writer.commit({{"a.png", bytes_of("A")}, {"b.png", bytes_of("B")}});
  EXPECT_EQ(read("a.png") + read("b.png"), "AB");
}

// Sets both access and modification times to now less `seconds`.
void age(const std::string &path, int seconds) {
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Builds the host part of the leftover names below: this machine's name with every character other
// than a letter, digit or '.' replaced by '_'; the buffer is zeroed and one byte short, so it
// stays terminated.
std::string host() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  std::string out;
  for (char c : std::string(name)) out += isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_';
  return out;
}

// Leftover names are hidden, begin with the target's name and end with host, process id, sixteen
// lowercase hex digits and ".part"; committing out.png makes the writer clear stale ones from that
// folder.
TEST_F(SafeWriteTest, StaleTemporariesOfGoneWritersGoAndNothingElse) {
  const std::string hex = "-0123456789abcdef.part";
  const std::string me = host();
  struct Leftover {
    std::string name;
    int age_seconds;
    bool stale;
  } leftovers[] = {
      {".a.png.pellwick-" + me + "-2147483646" + hex, 0, true},          // its process is gone
      {".b.png.pellwick-" + me + "-" + std::to_string(getpid()) + hex, 0, false},  // this run's own
      {".c.png.pellwick-" + me + "-1" + hex, 0, false},                   // a process running since before
      {".d.png.pellwick-" + me + "-1" + hex, 1000000000, true},           // written before that process began
      {".e.png.pellwick-otherhost-5" + hex, 20 * 60, true},               // another machine's, long untouched
      {".f.png.pellwick-otherhost-5" + hex, 60, false},                   // another machine's, touched lately
      {".g.png.pellwick-" + me + "-2147483646-0123456789ABCDEF.part", 0, false},  // not the pattern
      {"h.png.pellwick-" + me + "-2147483646" + hex, 0, false},           // not hidden: not the pattern
      {".i.png.pellwick-" + me + "-2147483646" + hex, 0, false},          // an input of this run
  };
  for (const Leftover &l : leftovers) {
    write(l.name, "x");
    if (l.age_seconds) age(l.name, l.age_seconds);
  }
  // A folder with a leftover's name and age must still be kept.
  fs::create_directory(".j.png.pellwick-otherhost-5" + hex);  // a folder: never removed
  age(".j.png.pellwick-otherhost-5" + hex, 20 * 60);
  SafeWriter writer(false);
  // The ninth leftover would be stale, but being protected it must stay.
  writer.protect(leftovers[8].name);
  writer.commit({{"out.png", bytes_of("NEW")}});
  for (const Leftover &l : leftovers) EXPECT_EQ(exists(l.name), !l.stale) << l.name;
  EXPECT_TRUE(exists(".j.png.pellwick-otherhost-5" + hex));
}

TEST_F(SafeWriteTest, WritersSharingAFolderNeitherSpliceNorFail) {
  // Each content is 1 << 18 = 262144 bytes, so a file mixing two writers' bytes would fail the
  // check below.
  std::string big(1 << 18, 'a'), other(1 << 18, 'b');
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      // Each thread has its own writer, so claims do not collide; force lets them replace one
      // another's files.
      SafeWriter writer(true);  // each replaces the others' unmarked files
      for (int i = 0; i < 5; i++) {
        try {
          writer.commit({{"out.png", bytes_of(t % 2 ? big : other)}});
        } catch (const Refused &e) {
          std::printf("%s\n", e.what());
          failures++;
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // The result must be one writer's content whole, and the listing shows no temporaries left.
  std::string got = read("out.png");
  EXPECT_TRUE(got == big || got == other);
  EXPECT_EQ(listing("."), "out.png");
}

// Runs in its own mkdtemp folder; "self" is a link to that folder, giving each file a second path.
TEST(FileKey, OneFileUnderManyNames) {
  char pattern[] = "/tmp/pellwick-key-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string d = pattern;
  std::ofstream(d + "/a.png") << "x";
  fs::create_hard_link(d + "/a.png", d + "/h.png");
  fs::create_symlink(d, d + "/self");
  EXPECT_TRUE(same_file(d + "/a.png", d + "/./a.png"));
  EXPECT_TRUE(same_file(d + "/a.png", d + "/h.png"));
  EXPECT_TRUE(same_file(d + "/a.png", d + "/self/a.png"));
  // new.png does not exist, so both names fall back to the resolved path, with the link resolved.
  EXPECT_TRUE(same_file(d + "/new.png", d + "/self/new.png"));
  EXPECT_FALSE(same_file(d + "/a.png", d + "/new.png"));
  // x does not exist and ".." removes it; the expected path uses resolved(d) because d itself may
  // pass through links.
  EXPECT_EQ(resolved(d + "/self/x/../new.png"), resolved(d) + "/new.png");
  fs::remove_all(d);
}

}  // namespace
}  // namespace pw
