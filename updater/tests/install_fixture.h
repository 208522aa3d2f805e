// A test install folder in a temporary folder: an installed release, a staged newer one
// beside it in the update folder, the breadcrumb that points at both, and the updater's
// log, with every outside part of the updater replaced by a fake.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "file_text.h"
#include "json_util.h"
#include "updater.h"

namespace qor::updater::testing {

namespace fs = std::filesystem;

// Every entry below a folder: relative path → content (or "<folder>") and permission
// bits, so two snapshots are equal only when the trees are equal byte for byte.
using TreeSnapshot = std::map<std::string, std::pair<std::string, fs::perms>>;

inline TreeSnapshot snapshot(const fs::path& root) {
  TreeSnapshot tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = entry.path().lexically_relative(root).string();
    const auto perms = entry.symlink_status().permissions();
    tree[rel] = {entry.is_directory() ? "<folder>" : test_support::read_file(entry.path()), perms};
  }
  return tree;
}

inline void write_file(const fs::path& path, const std::string& content,
                       fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  fs::permissions(path, perms);
}

inline const fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;

class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qor-updater-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    install = root_ / "opt" / "qor";
    update = root_ / "data" / "update";
    staging = update / "staging";
    breadcrumb = update / "breadcrumb.json";
    log_file = root_ / "data" / "logs" / "updater.log";

    // The installed release, with a file of the user's that no release carries.
    write_file(install / layout.agent, "agent 1.0", kExecutable);
    write_file(install / "agent" / "qor-updater", "updater 1.0", kExecutable);
    write_file(install / layout.client, "client 1.0", kExecutable);
    write_file(install / "notes.txt", "kept by the user");
    // The staged release: everything replaced, plus a new file in a new folder.
    write_file(staging / layout.agent, "agent 2.0", kExecutable);
    write_file(staging / "agent" / "qor-updater", "updater 2.0", kExecutable);
    write_file(staging / "agent" / "plugins" / "engine.so", "plugin 2.0");
    write_file(staging / layout.client, "client 2.0", kExecutable);
    write_file(update / "qor-updater", "updater 2.0", kExecutable);
    write_breadcrumb();
  }

  void TearDown() override { fs::remove_all(root_); }

  // The five keys and one no version of the updater knows.
  void write_breadcrumb(const std::string& version = "2.0.0") {
    json::OrderedJson doc;
    doc["staging_dir"] = staging.string();
    doc["install_dir"] = install.string();
    doc["ui_exe"] = (install / layout.client).string();
    doc["service_name"] = "qor-agent";
    doc["version"] = version;
    doc["channel"] = "stable";
    write_file(breadcrumb, json::dump_pretty(doc));
  }

  void run(const std::vector<std::string>& args) {
    Timings timings;  // the real ones: the fake clock makes them free
    const UpdateLog log(log_file);
    Updater updater(UpdaterParts{services, killer, copier, relauncher, clock, log, layout, timings});
    updater.run(args);
  }
  void run() { run({breadcrumb.string()}); }

  // The log's messages, without their time stamps.
  [[nodiscard]] std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(test_support::read_file(log_file));
    for (std::string line; std::getline(in, line);) {
      const auto end = line.find("] ");
      EXPECT_TRUE(line.starts_with("[") && end != std::string::npos) << line;
      lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return lines;
  }

  [[nodiscard]] const fs::path& root() const { return root_; }

  InstallLayout layout = install_layout();
  fs::path install, update, staging, breadcrumb, log_file;
  CallLog calls;
  FakeServices services{calls};
  FakeKiller killer{calls};
  FakeRelauncher relauncher{calls};
  FakeClock clock;
  LockingCopier copier{clock};

 private:
  fs::path root_;
};

}  // namespace qor::updater::testing
