// What the service tools' answers mean to the wait for the service to stop.
#include <gtest/gtest.h>

#include "service_manager.h"

namespace qor::updater {
namespace {

// Maps the text of an sc query to a service state. "STATE : 1 STOPPED" gives stopped. STOP_PENDING
// and RUNNING both give other, so the wait keeps polling. An OpenService failure and empty output
// both give missing.
TEST(ServiceAnswers, ScQuery) {
  struct Case {
    const char* output;
    ServiceState state;
  };
  const Case cases[] = {
      {"\r\nSERVICE_NAME: qor-agent\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
       "        STATE              : 1  STOPPED\r\n",
       ServiceState::stopped},
      {"\r\nSERVICE_NAME: qor-agent\r\n        STATE              : 3  STOP_PENDING\r\n", ServiceState::other},
      {"\r\nSERVICE_NAME: qor-agent\r\n        STATE              : 4  RUNNING\r\n", ServiceState::other},
      {"[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n\r\nThe specified service does not exist "
       "as an installed service.\r\n",
       ServiceState::missing},
      {"", ServiceState::missing},
  };
  // The raw output is printed next to a failure to show which case broke.
  for (const auto& c : cases) EXPECT_EQ(read_sc_query(c.output), c.state) << c.output;
}

// The keys are read wherever they appear, and a final line without a newline still counts. Both
// inactive and failed mean stopped. LoadState=not-found means missing even when ActiveState says
// inactive. A SubActiveState key is not taken for ActiveState, and with no ActiveState the answer
// is other.
TEST(ServiceAnswers, SystemctlShow) {
  struct Case {
    const char* output;
    ServiceState state;
  };
  const Case cases[] = {
      {"LoadState=loaded\nActiveState=active\n", ServiceState::other},
      {"LoadState=loaded\nActiveState=deactivating\n", ServiceState::other},
      {"LoadState=loaded\nActiveState=inactive\n", ServiceState::stopped},
      {"ActiveState=failed\nLoadState=loaded\n", ServiceState::stopped},
      {"LoadState=not-found\nActiveState=inactive\n", ServiceState::missing},
      {"LoadState=loaded\nActiveState=activating", ServiceState::other},
      {"LoadState=loaded\nSubActiveState=inactive\n", ServiceState::other},
  };
  for (const auto& c : cases) EXPECT_EQ(read_systemctl_show(c.output), c.state) << c.output;
}

}  // namespace
}  // namespace qor::updater
