// Reading the hand-off record: the five keys, texts only, nothing missing or repeated.
#include <gtest/gtest.h>

#include "breadcrumb.h"

namespace qor::updater {
namespace {

// The extra channel key, even holding an object, is ignored, and the version's non-ASCII text
// comes back exactly as written.
TEST(Breadcrumb, ReadsTheFiveKeysAndIgnoresOthers) {
  auto crumb = parse_breadcrumb(R"json({
  "staging_dir": "/var/lib/qor/update/staging",
  "install_dir": "/opt/qor",
  "ui_exe": "/opt/qor/qor_client",
  "service_name": "qor-agent",
  "version": "2.1.0 (ß)",
  "channel": {"name": "beta"}
})json");
  ASSERT_TRUE(crumb.ok()) << crumb.error().to_string();
  EXPECT_EQ(crumb->staging_dir, "/var/lib/qor/update/staging");
  EXPECT_EQ(crumb->install_dir, "/opt/qor");
  EXPECT_EQ(crumb->ui_exe, "/opt/qor/qor_client");
  EXPECT_EQ(crumb->service_name, "qor-agent");
  EXPECT_EQ(crumb->version, "2.1.0 (ß)");
}

// Each case breaks exactly one rule, so the expected message must name the specific offending key
// or the top-level shape.
TEST(Breadcrumb, RefusesMissingRepeatedOrMistypedKeys) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"staging_dir": "s", "install_dir": "i", "service_name": "n", "version": "v"})",
       "missing field `ui_exe`"},
      {R"({"install_dir": "i", "ui_exe": "u", "service_name": "n", "version": "v"})",
       "missing field `staging_dir`"},
      {R"({"staging_dir": "s", "install_dir": "i", "ui_exe": "u", "service_name": "n", "version": "v",
           "ui_exe": "u2"})",
       "duplicate field `ui_exe`"},
      {R"({"staging_dir": "s", "install_dir": "i", "ui_exe": "u", "service_name": "n", "version": 2})",
       "field `version` must be text"},
      {R"(["staging_dir"])", "expected a JSON object"},
  };
  // The streamed text names the failing case. ASSERT stops at the first case that wrongly parses,
  // so the cases after it go unchecked.
  for (const auto& c : cases) {
    auto crumb = parse_breadcrumb(c.text);
    ASSERT_FALSE(crumb.ok()) << c.text;
    EXPECT_EQ(crumb.error().to_string(), c.error) << c.text;
  }
  // A key repeated inside a nested object is not the breadcrumb's business.
  EXPECT_TRUE(parse_breadcrumb(R"({"staging_dir": "s", "install_dir": "i", "ui_exe": "u",
      "service_name": "n", "version": "v", "extra": {"a": 1, "a": 2}})").ok());
  // Truncated JSON must fail too, though its message is not pinned down.
  EXPECT_FALSE(parse_breadcrumb("{\"staging_dir\": ").ok());
}

}  // namespace
}  // namespace qor::updater
