#include "ipc/agent_state.h"

#include <gtest/gtest.h>

namespace qor::agent::ipc {
namespace {

using namespace std::chrono_literals;

TEST(StateView, ListsTheKeysOfEachVariant) {
  const auto now = MonoClock::now();
  struct Case {
    AgentState state;
    const char* json;
  } cases[] = {
      {Idle{}, R"({"state":"idle"})"},
      {Connecting{"", now}, R"({"profile_hash":"","state":"connecting"})"},
      {Connected{"ab12", now - 61500ms}, R"({"profile_hash":"ab12","state":"connected","uptime_s":61})"},
      {Disconnecting{}, R"({"state":"disconnecting"})"},
      {Failed{"sing-box exited", now}, R"({"reason":"sing-box exited","state":"failed"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump_compact(state_view(c.state, now)), c.json);
}

TEST(DebugForm, NamesTheVariantAndQuotesTextFields) {
  EXPECT_EQ(debug_form(Idle{}), "Idle");
  EXPECT_EQ(debug_form(Disconnecting{}), "Disconnecting");
  const std::string connected = debug_form(Connected{"ab\"c", MonoClock::now()});
  EXPECT_TRUE(connected.starts_with(R"(Connected { profile_hash: "ab\"c", since: )")) << connected;
  EXPECT_TRUE(connected.ends_with(" }")) << connected;
  EXPECT_TRUE(debug_form(Failed{"x", MonoClock::now()}).starts_with(R"(Failed { reason: "x", at: )"));
}

}  // namespace
}  // namespace qor::agent::ipc
