// Text at the Win32 boundary: UTF-8 to UTF-16 and back, strict and lenient, and how a
// Windows code is printed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win_text.h"

namespace qor::win {
namespace {

struct RoundTrip {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

class WinTextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WinTextRoundTrip, ConvertsBothWaysUnchanged) {
  const RoundTrip& row = GetParam();
  EXPECT_EQ(to_wide(row.utf8), row.utf16);
  auto checked = to_wide_checked(row.utf8);
  ASSERT_TRUE(checked) << checked.error().to_string();
  EXPECT_EQ(*checked, row.utf16);
  EXPECT_EQ(to_utf8(row.utf16), row.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WinTextRoundTrip,
    ::testing::Values(RoundTrip{"empty", "", L""}, RoundTrip{"ascii", "qor-agent", L"qor-agent"},
                      RoundTrip{"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", L"\u041F\u0440\u0438\u0432\u0435\u0442"},
                      // Beyond the BMP: one code point, a surrogate pair in UTF-16.
                      RoundTrip{"surrogate_pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
                      RoundTrip{"embedded_nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WinText, StrictConversionRefusesInvalidUtf8LenientReplacesIt) {
  for (const std::string& bad : {std::string("\xC3"), std::string("\xFF"), std::string("ab\xC0\xAF"),
                                std::string("\xED\xA0\x80")}) {
    EXPECT_FALSE(to_wide_checked(bad)) << "accepted bytes of length " << bad.size();
    EXPECT_NE(to_wide(bad).find(L'\xFFFD'), std::wstring::npos) << "no replacement character";
  }
}

TEST(WinText, LoneSurrogateBecomesReplacementCharacter) {
  EXPECT_EQ(to_utf8(std::wstring(L"a\xD800" L"b")), "a\xEF\xBF\xBD" "b");
}

TEST(WinText, ErrorTextIsHexCodeThenSystemMessage) {
  const std::string text = error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text.rfind("error 0x00000002: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("error 0x00000002: ").size()) << text;
  EXPECT_NE(text.back(), '\n');
  // A code the system has no text for prints alone.
  EXPECT_EQ(error_text(0x2000FFFFu), "error 0x2000ffff");
}

}  // namespace
}  // namespace qor::win
