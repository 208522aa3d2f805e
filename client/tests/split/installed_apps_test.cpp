#include <gtest/gtest.h>

#include <QString>

#include "split_printers.h"
#include "core/platform/installed_apps_scan.h"
#include "core/platform/desktop_entries.h"
#include "core/vpn/installed_apps.h"

namespace qor::vpn {
namespace {

struct Shown {
  std::string id, label, icon;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{" << s.id << ", " << s.label << ", " << s.icon << "}";
  }
};

std::vector<Shown> shown(const std::vector<InstalledApp>& apps) {
  std::vector<Shown> out;
  for (const auto& app : apps) {
    out.push_back({app.id, app.label, app.icon ? app.icon->toStdString() : "<none>"});
  }
  return out;
}

std::vector<InstalledApp> fromScan(std::string_view output) {
  return finishInstalledApps(client::platform::decodeScanOutput(output), decodeBase64Icon);
}

TEST(PowerShellScanOutput, ASingleObjectIsAListOfOne) {
  EXPECT_EQ(shown(fromScan(R"( {"id":"Notepad.EXE","label":"Notepad","icon":"UE5H"} )")),
            (std::vector<Shown>{{"notepad.exe", "Notepad", "PNG"}}));
}

TEST(PowerShellScanOutput, FiltersRepeatsAndOwnProgramsAndSortsByLabelIgnoringCase) {
  const char* output =
      R"([{"id":"zed.exe","label":"zed","icon":""},)"
      R"({"id":"QOR_Client.exe","label":"QOR VPN","icon":""},)"
      R"({"id":"b.exe","label":"","icon":"not base64!"},)"
      R"({"id":"","label":"Nameless","icon":""},)"
      R"({"id":"ZED.EXE","label":"Zed again","icon":""},)"
      R"(7,)"
      R"({"id":"alpha.exe","label":"Alpha"}])";
  EXPECT_EQ(shown(fromScan(output)), (std::vector<Shown>{{"alpha.exe", "Alpha", "<none>"},
                                                         {"b.exe", "b.exe", "<none>"},
                                                         {"zed.exe", "zed", "<none>"}}));
}

TEST(PowerShellScanOutput, NothingOrBrokenOutputGivesNoApps) {
  for (const char* output : {"", "  \r\n", "[{\"id\":", "\"text\"", "42"}) {
    EXPECT_TRUE(fromScan(output).empty()) << output;
  }
}

TEST(PowerShellScanCommand, IsTheScriptInUtf16LittleEndianBase64) {
  using client::platform::encodePowerShellCommand;
  EXPECT_EQ(encodePowerShellCommand("dir"), "ZABpAHIA");
  // é is one UTF-16 unit, the emoji a surrogate pair; a stray byte becomes U+FFFD.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(encodePowerShellCommand("é😀\xff"))),
            QByteArray("\xe9\x00\x3d\xd8\x00\xde\xfd\xff", 8));
  const auto args = client::platform::installedAppsScanArguments();
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-EncodedCommand"}));
  const QByteArray utf16 = QByteArray::fromBase64(QByteArray::fromStdString(args[5]));
  const QString script = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()),
                                            utf16.size() / 2);
  EXPECT_EQ(script.toStdString(), client::platform::installedAppsScript());
  EXPECT_TRUE(script.contains("ConvertTo-Json -Compress"));
}

struct EntryCase {
  const char* name;
  const char* text;
  std::optional<std::string> id;
};

class DesktopEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntry, NamesTheProgramOfVisibleApplicationsOnly) {
  auto candidate = client::platform::parseDesktopEntry(GetParam().text);
  EXPECT_EQ(candidate ? std::optional(candidate->id) : std::nullopt, GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopEntry,
    testing::Values(
        EntryCase{"path_and_field_codes", "[Desktop Entry]\nType=Application\nExec=/usr/bin/GIMP-2.10 %U\n",
                  "gimp-2.10"},
        EntryCase{"quoted_path_with_space", "[Desktop Entry]\nType=Application\nExec=\"/opt/A B/App\" -x\n",
                  "app"},
        EntryCase{"env_prefix", "[Desktop Entry]\nType=Application\nExec=env A=1 B=2 tool --flag\n", "tool"},
        EntryCase{"hidden", "[Desktop Entry]\nType=Application\nExec=a\nHidden=true\n", std::nullopt},
        EntryCase{"no_display", "[Desktop Entry]\nType=Application\nExec=a\nNoDisplay=true\n", std::nullopt},
        EntryCase{"link", "[Desktop Entry]\nType=Link\nURL=x\n", std::nullopt},
        EntryCase{"no_exec", "[Desktop Entry]\nType=Application\nName=A\n", std::nullopt},
        EntryCase{"action_group_ignored",
                  "[Desktop Entry]\nType=Application\nExec=main\n[Desktop Action x]\nExec=other\nNoDisplay=true\n",
                  "main"}),
    RowName());

class FakeRenderer : public AppIconRenderer {
 public:
  std::optional<QByteArray> renderPng(const std::string& icon) const override {
    return QByteArray::fromStdString("png of " + icon);
  }
};

TEST(DesktopScan, UserEntriesHideSystemOnesAndTheListIsFilteredAndSorted) {
  const std::filesystem::path root(SPLIT_FIXTURES);
  const FakeRenderer renderer;
  const auto apps = finishInstalledApps(
      client::platform::scanDesktopEntries({root / "xdg-home", root / "xdg-system", root / "missing"}),
      [&](const std::string& icon) { return renderer.renderPng(icon); });
  EXPECT_EQ(shown(apps), (std::vector<Shown>{
                             {"gnome-terminal", "Another Terminal", "png of utilities-terminal"},
                             {"kwrite", "KWrite", "png of /opt/My Apps/kwrite.png"},
                             {"zoom", "zoom", "<none>"}}));
}

TEST(InstalledApp, IsKeyedByItsIdAlone) {
  const InstalledApp a{"x.exe", "X", std::nullopt};
  const InstalledApp b{"x.exe", "Other", QByteArray("png")};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<InstalledApp>()(a), std::hash<InstalledApp>()(b));
  EXPECT_FALSE(a == (InstalledApp{"y.exe", "X", std::nullopt}));
}

}  // namespace
}  // namespace qor::vpn
