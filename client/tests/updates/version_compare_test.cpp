#include "core/updates/version_compare.h"

#include <gtest/gtest.h>

#include <QtCore/QString>

#include "core/client_version.h"

namespace qor::updates {
namespace {

const QString kClient = QString::fromLatin1(client::kClientVersion.data(),
                                            static_cast<qsizetype>(client::kClientVersion.size()));

TEST(VersionCompareTest, OffersOnlyReleasesNewerThanThisClient) {
  ASSERT_EQ(kClient, QStringLiteral("0.1.65"));
  struct Case {
    const char* release;
    bool offered;
  };
  const Case cases[] = {
      {"0.1.65", false},      // the same release
      {"0.1.66", true},
      {"0.2", true},          // a shorter version with a higher part
      {"0.1.65-rc1", false},  // a candidate of this very release
      {"0.1.65.0", false},
      {"0.1.64", false},
      {"0.1.66-beta", true},
      {"1", true},
      {"0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_isNewer(QString::fromUtf8(c.release), kClient), c.offered) << c.release;
  }
}

TEST(VersionCompareTest, ComparesPartsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool aIsNewer;
  };
  const Case cases[] = {
      {"0.1.100", "0.1.99", true},  // not text order
      {"0.10", "0.9", true},
      {"0.1.70", "0.1.68", true},
      {"0.1.68", "0.1.70", false},
      {"0.1.71", "0.1.70", true},
      {"0.1.065", "0.1.65", false},  // leading zeros do not count
      {"0.1.65", "0.1.065", false},
      {"0.1.99999999999999999999999", "0.1.99999999999999999999998", true},  // past any integer type
      {"0.1.x", "0.1.0", false},     // a part that is not a number counts as 0
      {"0.1.1", "0.1.x", true},
      {"0.1.+1", "0.1.0", false},
      {"0..1", "0.0.1", false},
      {"", "0", false},
      {"0.0.1", "", true},
      {"2-rc.9", "2", false},  // everything after the first "-" is dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_isNewer(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.aIsNewer) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace qor::updates
