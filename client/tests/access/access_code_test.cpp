// The access-key code rules: validity, what is submitted, and how the code field shapes
// typed or pasted text.
#include "core/access/access_code.h"

#include <gtest/gtest.h>

namespace qor::access {
namespace {

struct ValidityCase {
  const char* text;
  bool valid;
};

TEST(AccessCode, ValidityFollowsThePatternOnTheTrimmedText) {
  const ValidityCase cases[] = {
      {"QOR-ABCD-EFGH-JK23", true},
      {"  QOR-ABCD-EFGH-JK23\n", true},
      {"QOR-IOLZ-2345-6789", true},   // the pattern allows I, L and O
      {"QOR-abcd-EFGH-JK23", false},  // lower case
      {"qor-ABCD-EFGH-JK23", false},
      {"QOR-ABCD-EFGH-JK20", false},  // the digit 0
      {"QOR-ABCD-EFGH-JK21", false},  // the digit 1
      {"QOR-ABCD-EFGH", false},       // a missing group
      {"QOR-ABCD-EFGH-JK23-WXYZ", false},
      {"ABCD-EFGH-JK23", false},
      {"QOR-ABCDEFGHJK23", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidAccessCode(QString::fromUtf8(c.text)), c.valid) << c.text;
  }
}

TEST(AccessCode, SubmitPutsOneUpperCasePrefixAndKeepsTheRestAsTyped) {
  const std::pair<const char*, const char*> cases[] = {
      {"QOR-ABCD-EFGH-JK23", "QOR-ABCD-EFGH-JK23"},
      {"  qor-ABCD-EFGH-JK23  ", "QOR-ABCD-EFGH-JK23"},
      {"ABCD-EFGH-JK23", "QOR-ABCD-EFGH-JK23"},
      {"QOR- ABCD-EFGH-JK23", "QOR-ABCD-EFGH-JK23"},  // the rest is trimmed again
      {"abcd-efgh-jk23", "QOR-abcd-efgh-jk23"},       // not upper-cased
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(accessCodeForSubmit(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
  // So a lower-case code without the prefix is still refused.
  EXPECT_FALSE(isValidAccessCode(accessCodeForSubmit(QStringLiteral("abcd-efgh-jk23"))));
}

TEST(AccessCode, TheInputFormatterGroupsTheFirstTwelveAllowedCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      // A pasted lower-case code with spaces, its prefix and trailing extras.
      {"qor abcd efgh jk23 wxyz", "QOR-ABCD-EFGH-JK23"},
      {"QOR-ABCD-EFGH-JK23", "QOR-ABCD-EFGH-JK23"},
      {"abc", "QOR-ABC"},
      {"abcde", "QOR-ABCD-E"},
      {"ABCD-EFGH-", "QOR-ABCD-EFGH"},
      // I, L, O, 0 and 1 never get in; other symbols neither.
      {"ai1l0oB!@2", "QOR-AB2"},
      {"QOR", ""},
      {"  - -", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    FormattedCode formatted = QorCodeInputFormatter::format(QString::fromUtf8(in));
    EXPECT_EQ(formatted.text, QString::fromUtf8(out)) << in;
    EXPECT_EQ(formatted.caret, formatted.text.size()) << in;
  }
  EXPECT_TRUE(isValidAccessCode(QorCodeInputFormatter::format(QStringLiteral("qor abcd efgh jk23 wxyz")).text));
}

}  // namespace
}  // namespace qor::access
