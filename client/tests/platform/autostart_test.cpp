// The start-at-login entry on Linux, in a config folder of the test's own: switching it
// on writes the desktop entry, off removes it, and what counts as installed is what the
// file says (a desktop's "Hidden=true" copy switches it off).
#include "core/platform/autostart.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <cstdlib>
#include <fstream>

namespace qor::client::platform {
namespace {

class AutostartTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) saved_ = old;
    setenv("XDG_CONFIG_HOME", dir_.path().toUtf8().constData(), 1);
  }
  void TearDown() override {
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::path entry() const {
    return std::filesystem::path(dir_.path().toStdString()) / "autostart" / "qor-vpn.desktop";
  }
  std::string entryText() const {
    std::ifstream in(entry());
    return {std::istreambuf_iterator<char>(in), {}};
  }

  QTemporaryDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(AutostartTest, OnWritesTheEntryAndOffRemovesIt) {
  EXPECT_FALSE(autostartInstalled());
  EXPECT_EQ(autostartLocation(), entry().string());

  ASSERT_TRUE(installAutostart("/opt/QOR VPN/bin/qor_client"));
  EXPECT_TRUE(autostartInstalled());
  const std::string text = entryText();
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/QOR VPN/bin/qor_client\"\n"), std::string::npos) << "a path with a space is quoted";
  EXPECT_EQ(std::filesystem::status(entry()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));

  ASSERT_TRUE(removeAutostart());
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_FALSE(autostartInstalled());
  EXPECT_TRUE(removeAutostart()) << "removing an absent entry succeeds";
}

TEST_F(AutostartTest, InstalledIsWhatTheFileSays) {
  struct Row {
    const char* name;
    const char* text;
    bool installed;
  };
  const Row rows[] = {
      {"our entry", "[Desktop Entry]\nType=Application\nExec=/usr/bin/qor_client\n", true},
      {"hidden by the desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/qor_client\nHidden=true\n", false},
      {"switched off in GNOME",
       "[Desktop Entry]\nExec=/usr/bin/qor_client\nX-GNOME-Autostart-enabled=false\n", false},
      {"nothing to start", "[Desktop Entry]\nType=Application\n", false},
  };
  std::filesystem::create_directories(entry().parent_path());
  for (const Row& row : rows) {
    std::ofstream(entry()) << row.text;
    EXPECT_EQ(autostartInstalled(), row.installed) << row.name;
  }
}

TEST_F(AutostartTest, InstallingReplacesAHiddenCopy) {
  std::filesystem::create_directories(entry().parent_path());
  std::ofstream(entry()) << "[Desktop Entry]\nExec=/old/qor_client\nHidden=true\n";
  ASSERT_TRUE(installAutostart("/usr/bin/qor_client"));
  EXPECT_TRUE(autostartInstalled());
  EXPECT_EQ(entryText().find("Hidden=true"), std::string::npos);
}

}  // namespace
}  // namespace qor::client::platform
