// The supervisor's pure parts: exit-status text, the engine search, the configuration
// file and the profile hash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sandbox/engine_search.h"
#include "sandbox/exit_status.h"
#include "sandbox/runtime_files.h"

namespace qor::agent::sandbox {
namespace {

namespace fs = std::filesystem;

TEST(ExitStatusText, UsesTheNestedFormAndNamesSignals) {
  using K = process::ExitStatus::Kind;
  EXPECT_EQ(render_exit_status({K::exited, 1}), "ExitStatus(ExitStatus(1))");
  EXPECT_EQ(render_exit_status({K::exited, 0}), "ExitStatus(ExitStatus(0))");
  EXPECT_EQ(render_exit_status({K::exited, 3221225477}), "ExitStatus(ExitStatus(3221225477))");
  EXPECT_EQ(render_exit_status({K::signalled, 9}), "ExitStatus(ExitStatus(signal 9))");
}

class EngineSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qor-engine-search-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
    for (const char* f : {"env-engine", "beside/sing-box", "packaged/sing-box"}) {
      fs::create_directories((dir_ / f).parent_path());
      std::ofstream(dir_ / f) << "#!/bin/sh\n";
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(EngineSearchTest, TakesTheFirstRegularFileInOrder) {
  struct Case {
    const char* name;
    std::optional<fs::path> env;
    std::vector<fs::path> candidates;
    fs::path expected;
  };
  const fs::path env = dir_ / "env-engine", beside = dir_ / "beside/sing-box",
                 packaged = dir_ / "packaged/sing-box", missing = dir_ / "missing/sing-box";
  const Case cases[] = {
      {"variable wins", env, {beside, packaged}, env},
      {"variable naming a folder falls through", dir_ / "folder", {beside, packaged}, beside},
      {"missing variable target falls through", dir_ / "nope", {missing, packaged}, packaged},
      {"no variable", std::nullopt, {missing, beside}, beside},
  };
  for (const auto& c : cases) {
    auto found = locate_engine({c.env, c.candidates}, is_regular_file);
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().to_string();
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

TEST_F(EngineSearchTest, NotFoundListsWhatWasSearched) {
  auto found = locate_engine({dir_ / "folder", {"/nowhere/a/sing-box", "/nowhere/b/sing-box"}},
                             is_regular_file);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().to_string(),
            "sing-box not found; searched: QOR_SINGBOX_EXE, "
            "[\"/nowhere/a/sing-box\", \"/nowhere/b/sing-box\"]");
}

TEST_F(EngineSearchTest, DefaultSearchReadsTheVariableThenBesideTheAgentThenThePackage) {
  ::setenv("QOR_SINGBOX_EXE", (dir_ / "folder").c_str(), 1);
  EngineSearch search = default_engine_search();
  ::unsetenv("QOR_SINGBOX_EXE");
  EXPECT_EQ(search.env_value, dir_ / "folder");
  ASSERT_EQ(search.candidates.size(), 2u);
  EXPECT_EQ(search.candidates[0].filename(), "sing-box");
  EXPECT_EQ(search.candidates[1], fs::path("/usr/lib/qor/bin/sing-box"));
}

TEST(ProfileHash, IgnoresKeyOrderAndHashesTheCompactForm) {
  auto a = json::parse(R"({"z": true, "a": [1, {"c": "x", "b": null}]})").value();
  auto b = json::parse(R"({"a":[1,{"b":null,"c":"x"}],"z":true})").value();
  EXPECT_EQ(profile_hash(a).value(), profile_hash(b).value());
  // sha256 of {"a":[1,{"b":null,"c":"x"}],"z":true}
  EXPECT_EQ(profile_hash(a).value(),
            "15bc432f09e5a34d7d11a4c13b4a57bcf0f271cb4bd8c0dec041087fa1917738");
}

TEST(WriteConfig, WritesSortedTwoSpaceJsonAndLeavesNoTemporaryFile) {
  fs::path dir = fs::temp_directory_path() / ("qor-write-config-" + std::to_string(::getpid())) / "runtime";
  auto written = write_config(dir, json::parse(R"({"z":1,"a":{"y":[true],"b":"x"}})").value());
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(*written, dir / "config.json");
  std::stringstream text;
  text << std::ifstream(*written).rdbuf();
  EXPECT_EQ(text.str(), "{\n  \"a\": {\n    \"b\": \"x\",\n    \"y\": [\n      true\n    ]\n  },\n  \"z\": 1\n}");
  EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(*written).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir.parent_path());
}

TEST(WriteConfig, NamesTheFolderItCouldNotCreate) {
  fs::path blocker = fs::temp_directory_path() / ("qor-blocker-" + std::to_string(::getpid()));
  std::ofstream(blocker) << "file";
  auto written = write_config(blocker / "runtime", json::Json::object());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().to_string().rfind("create_dir_all " + (blocker / "runtime").string() + ": ", 0), 0u)
      << written.error().to_string();
  fs::remove(blocker);
}

}  // namespace
}  // namespace qor::agent::sandbox
