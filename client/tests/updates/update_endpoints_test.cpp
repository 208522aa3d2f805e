#include "core/updates/update_endpoints.h"

#include <gtest/gtest.h>

#include "core/platform/release_platform.h"

namespace qor::updates {
namespace {

// The client tests run on the Linux build only, which must ask for the Linux release line.
TEST(UpdateEndpointsTest, AddressesNameThisSystemsReleaseLine) {
  EXPECT_EQ(client::platform::releasePlatform(), "linux");
  EXPECT_EQ(latestUpdatePath(), QStringLiteral("/client/updates/linux/latest"));
  EXPECT_EQ(updateStreamPath(), QStringLiteral("/client/updates/linux/stream"));
}

}  // namespace
}  // namespace qor::updates
