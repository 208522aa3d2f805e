// Where an engage without an alias finds the tunnel's interface: the run profile's tun
// inbound, by the rules the engine itself reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "wfp/engage_defaults.h"

namespace qor::agent::wfp {
namespace {

TEST(EngageDefaults, TakesTheFirstTunInboundWithATextName) {
  struct Case {
    const char* profile;
    std::optional<std::string> alias;
  };
  const Case cases[] = {
      {R"({"inbounds":[{"type":"tun","interface_name":"qor-a1"}]})", "qor-a1"},
      {R"({"inbounds":[{"type":"mixed","interface_name":"no"},{"type":"tun","interface_name":"qor-b2"}]})", "qor-b2"},
      {R"({"inbounds":[{"type":"tun","interface_name":7},{"type":"tun","interface_name":"second"}]})", "second"},
      {R"({"inbounds":["tun",{"type":"tun"},{"type":"tun","interface_name":"third"}]})", "third"},
      {R"({"inbounds":[{"type":"TUN","interface_name":"case"}]})", std::nullopt},
      {R"({"inbounds":[{"type":"tun"}]})", std::nullopt},
      {R"({"inbounds":{"type":"tun","interface_name":"not-an-array"}})", std::nullopt},
      {R"({"outbounds":[]})", std::nullopt},
      {R"([{"type":"tun","interface_name":"top-level-array"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tun_alias_from_profile(*json::parse(c.profile)), c.alias) << c.profile;
  }
}

TEST(EngageDefaults, AFileThatCannotBeReadOrParsedGivesNone) {
  const auto dir = std::filesystem::temp_directory_path() / ("qor-ed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "good.json") << R"({"inbounds":[{"type":"tun","interface_name":"qor-f1"}]})";
  std::ofstream(dir / "broken.json") << R"({"inbounds":[{"type":"tun",)";
  EXPECT_EQ(tun_alias_from_file(dir / "good.json"), "qor-f1");
  EXPECT_EQ(tun_alias_from_file(dir / "broken.json"), std::nullopt);
  EXPECT_EQ(tun_alias_from_file(dir / "missing.json"), std::nullopt);
  EXPECT_EQ(tun_alias_from_file(dir), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qor::agent::wfp
