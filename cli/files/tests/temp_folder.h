// A fresh folder for each test, the working folder while it runs, removed after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace pw::testing {

// SetUp makes a unique folder under /tmp and makes it the working folder; TearDown returns to the
// previous one before removing it.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellwick-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::error_code error;
    // Owner permissions are restored first so a folder a test left read-only can still be removed;
    // errors are collected in `error`, not thrown.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(dir_, error);
  }

  // Makes any missing parent folders before writing.
  static void write(const std::string &path, const std::string &text) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A missing or unreadable file reads as the empty string.
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool exists(const std::string &path) {
    std::error_code error;
    // Uses symlink_status so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
  }
  // The names in a folder, sorted, hidden ones included.
  static std::string listing(const std::string &folder) {
    std::set<std::string> names;
    // A set keeps the names sorted, so the listing does not depend on directory order.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : " ") + name;
    return out;
  }

  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace pw::testing
