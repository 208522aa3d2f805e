#include "core/storage/preferences_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scoped_env.h"
#include "temp_dir.h"

namespace qor::storage {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void spit(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class PreferencesStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path file_ = dir_.path() / "com.qor" / "qor_client" / "shared_preferences.json";
};

TEST_F(PreferencesStoreTest, KeepsTheWholeFileAsOneJsonObject) {
  PreferencesStore store(file_);
  ASSERT_TRUE(store.setString("qor.vpn.transport", "direct"));
  ASSERT_TRUE(store.setBool("qor.vpn.split.bypass_ru", false));
  ASSERT_TRUE(store.setInt("qor.test.count", 42));

  auto parsed = nlohmann::json::parse(slurp(file_));
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(parsed["qor.vpn.transport"], "direct");
  EXPECT_EQ(parsed["qor.vpn.split.bypass_ru"], false);
  EXPECT_EQ(parsed["qor.test.count"], 42);
}

TEST_F(PreferencesStoreTest, ValuesSurviveANewProcessView) {
  {
    PreferencesStore store(file_);
    ASSERT_TRUE(store.setString("qor.device.fingerprint.v1", "abc"));
    ASSERT_TRUE(store.setBool("qor.vpn.kill_switch", true));
  }
  PreferencesStore reopened(file_);
  EXPECT_EQ(reopened.getString("qor.device.fingerprint.v1"), "abc");
  EXPECT_EQ(reopened.getBool("qor.vpn.kill_switch"), true);
  EXPECT_FALSE(reopened.loadError());
}

TEST_F(PreferencesStoreTest, TypedReadsOfAnotherTypeGiveNothing) {
  spit(file_, R"({"s": "text", "b": true, "i": 7, "d": 1.5})");
  PreferencesStore store(file_);
  EXPECT_EQ(store.getString("b"), std::nullopt);
  EXPECT_EQ(store.getBool("s"), std::nullopt);
  EXPECT_EQ(store.getInt("d"), std::nullopt);
  EXPECT_EQ(store.getInt("i"), 7);
  EXPECT_TRUE(store.contains("d"));
  EXPECT_FALSE(store.contains("missing"));
}

TEST_F(PreferencesStoreTest, MissingOrEmptyFileIsAnEmptyUsableStore) {
  for (const char* content : {"", "  \n"}) {
    SCOPED_TRACE(std::string("content: '") + content + "'");
    spit(file_, content);
    PreferencesStore store(file_);
    EXPECT_FALSE(store.loadError());
    EXPECT_TRUE(store.setString("k", "v"));
  }
  fs::remove(file_);
  PreferencesStore fresh(file_);
  EXPECT_FALSE(fresh.loadError());
  EXPECT_FALSE(fresh.contains("k"));
}

TEST_F(PreferencesStoreTest, NeverOverwritesAFileThatIsNotAJsonObject) {
  for (const char* content : {"[]", "{broken", "\"text\""}) {
    SCOPED_TRACE(content);
    spit(file_, content);
    PreferencesStore store(file_);
    EXPECT_TRUE(store.loadError());
    EXPECT_FALSE(store.setString("k", "v"));
    EXPECT_EQ(slurp(file_), content);
  }
}

TEST_F(PreferencesStoreTest, ReloadRecoversOnceTheFileIsRepaired) {
  spit(file_, "[]");
  PreferencesStore store(file_);
  ASSERT_TRUE(store.loadError());
  spit(file_, R"({"a": "b"})");
  EXPECT_TRUE(store.reload());
  EXPECT_EQ(store.getString("a"), "b");
  EXPECT_TRUE(store.setString("c", "d"));
}

TEST_F(PreferencesStoreTest, RemoveDeletesTheKeyFromTheFile) {
  PreferencesStore store(file_);
  ASSERT_TRUE(store.setString("a", "1"));
  ASSERT_TRUE(store.setString("b", "2"));
  ASSERT_TRUE(store.remove("a"));
  EXPECT_TRUE(store.remove("never-there"));
  auto parsed = nlohmann::json::parse(slurp(file_));
  EXPECT_FALSE(parsed.contains("a"));
  EXPECT_EQ(parsed["b"], "2");
}

TEST_F(PreferencesStoreTest, AFailedWriteLeavesMemoryAsTheFile) {
  // A folder in the file's place makes the final move fail.
  fs::create_directories(file_);
  PreferencesStore store(file_);
  EXPECT_FALSE(store.setString("k", "v"));
  EXPECT_FALSE(store.contains("k"));
}

TEST(PreferencesStorePath, FollowsTheUserDataFolder) {
  test_support::ScopedEnv xdg("XDG_DATA_HOME", "/tmp/xdg-example");
  EXPECT_EQ(PreferencesStore::defaultPath(),
            fs::path("/tmp/xdg-example/com.qor/qor_client/shared_preferences.json"));
  test_support::ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
  test_support::ScopedEnv home("HOME", "/home/example");
  EXPECT_EQ(PreferencesStore::defaultPath(),
            fs::path("/home/example/.local/share/com.qor/qor_client/shared_preferences.json"));
}

}  // namespace
}  // namespace qor::storage
