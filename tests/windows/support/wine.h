// Whether the test runs under Wine, and the skip for a case that needs something Wine
// does not do as Windows does (enforced ACLs, the WFP engine, LocalSystem, the service
// control manager). Such a case names what it needs in its name and in its message.
#pragma once

#include <gtest/gtest.h>

namespace qor::win_test {

// ntdll exports wine_get_version only under Wine.
bool running_under_wine();

}  // namespace qor::win_test

#define QOR_SKIP_UNDER_WINE(needs)                                                    \
  if (::qor::win_test::running_under_wine()) {                                        \
    GTEST_SKIP() << "under Wine; needs " needs;                                       \
  }
