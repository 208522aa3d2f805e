// The one UTF-8 check both sides use: the pipe's framing (agent and client), the start-up
// paths, and the output readers that repair a child's text.
#include "utf8.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
};

TEST(Utf8, AcceptsWellFormedTextAndRejectsEveryMalformedKind) {
  const Utf8Case cases[] = {
      {"ascii", "{\"method\":\"ping\"}", true},
      {"two-byte", "\xD0\x9F\xD1\x80\xD0\xB8", true},
      {"three-byte", "\xE2\x86\x92", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"lone continuation", "\x80", false},
      {"invalid lead", "\xFF\xFE", false},
      {"truncated two-byte", "\xC3", false},
      {"truncated three-byte", "\xE2\x82", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
}

TEST(Utf8, SanitizingReplacesEachBadByteAndKeepsTheRest) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(sanitize_utf8("ok \xD0\x9F\xD1\x80\xD0\xB8"), "ok \xD0\x9F\xD1\x80\xD0\xB8");
  EXPECT_EQ(sanitize_utf8("a\xFF" "b"), "a" + r + "b");
  EXPECT_EQ(sanitize_utf8("\xC0\xAF"), r + r);                // overlong '/'
  EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), r + r + r);        // surrogate
  EXPECT_EQ(sanitize_utf8("\xF4\x90\x80\x80"), r + r + r + r);  // beyond U+10FFFF
  EXPECT_EQ(sanitize_utf8("cut \xE2\x82"), "cut " + r + r);
}

TEST(Utf8, EncodingRoundTripsThroughDecoding) {
  for (char32_t cp : {U'A', U'\u00E9', U'\u212A', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    append_utf8(text, cp);
    char32_t back = 0;
    ASSERT_EQ(decode_utf8(text, 0, back), text.size());
    EXPECT_EQ(back, cp);
  }
}

}  // namespace
}  // namespace qor
