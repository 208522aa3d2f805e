/*
 * Checks the engine stub's rules from the outside: which configs parse_config accepts and what it
 * reads from them, which status respond gives a request, how parse_request_head reads a request
 * head, and how read_knobs treats malformed values. Each parameterised suite names its instances
 * after the case's name field.
 */
#include <gtest/gtest.h>

#include "clash_api.h"
#include "knobs.h"
#include "stub_config.h"

namespace qor::engine_stub {
namespace {

// An expected parse_config outcome: either accepted with interface_name, or refused with an error
// containing error_part; the field that does not apply stays empty.
struct ConfigCase {
  const char* name;
  const char* text;
  bool accepted;
  const char* interface_name;
  const char* error_part;
};

// Lets GoogleTest print a failing case by its name rather than by its bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigParsing : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigParsing, AcceptsOnlyConfigsWithATunInbound) {
  const ConfigCase& c = GetParam();
  auto parsed = parse_config(c.text);
  // ASSERT stops a case whose acceptance is wrong, so the branch below only reads the side of the
  // result that exists.
  ASSERT_EQ(parsed.ok(), c.accepted) << (parsed ? "" : parsed.error().to_string());
  if (c.accepted) {
    EXPECT_EQ(parsed->interface_name, c.interface_name);
  } else {
    EXPECT_NE(parsed.error().to_string().find(c.error_part), std::string::npos)
        << parsed.error().to_string();
  }
}

// The tun inbound need not come first, configs with no inbounds or only other types fail the same
// way, and a non-numeric controller port rejects the whole config. Case names may hold only
// letters, digits and underscores, as GoogleTest requires of generated names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigParsing,
    testing::Values(
        ConfigCase{"tun", R"({"inbounds":[{"type":"tun","interface_name":"qor-tun-00ab12"}]})",
                   true, "qor-tun-00ab12", ""},
        ConfigCase{"tun_after_other",
                   R"({"inbounds":[{"type":"mixed"},{"type":"tun","interface_name":"t0"}]})", true,
                   "t0", ""},
        ConfigCase{"no_inbounds", R"({"outbounds":[]})", false, "", "no tun inbound"},
        ConfigCase{"only_mixed", R"({"inbounds":[{"type":"mixed"}]})", false, "", "no tun inbound"},
        ConfigCase{"not_object", R"([1,2])", false, "", "not a JSON object"},
        ConfigCase{"not_json", R"({"inbounds":)", false, "", "decode config"},
        ConfigCase{"bad_port",
                   R"({"inbounds":[{"type":"tun"}],
                       "experimental":{"clash_api":{"external_controller":"127.0.0.1:x"}}})",
                   false, "", "bad port"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ConfigParsing, ReadsTheStatisticsControllerAndSecret) {
  auto parsed = parse_config(R"({"inbounds":[{"type":"tun"}],
      "experimental":{"clash_api":{"external_controller":"127.0.0.1:23456","secret":"s3"}}})");
  ASSERT_TRUE(parsed.ok());
  ASSERT_TRUE(parsed->controller.has_value());
  EXPECT_EQ(parsed->controller->host, "127.0.0.1");
  EXPECT_EQ(parsed->controller->port, 23456);
  EXPECT_EQ(parsed->controller->secret, "s3");
}

// A nullopt auth gives a request without an Authorization header.
HttpRequest get(std::optional<std::string> auth, std::string target = "/connections") {
  return {"GET", std::move(target), std::move(auth)};
}

struct AuthCase {
  const char* name;
  HttpRequest request;
  int status;
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class StatisticsEndpoint : public testing::TestWithParam<AuthCase> {};

TEST_P(StatisticsEndpoint, AnswersOnlyTheRightSecret) {
  EXPECT_EQ(respond(GetParam().request, "s3cret", {10, 2}).status, GetParam().status);
}

// The secret counts only after the "Bearer " scheme, so the bare secret gets 401; with the right
// secret, another path gives 404, a query string after /connections is ignored, and POST gives
// 405.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsEndpoint,
    testing::Values(AuthCase{"right_secret", get("Bearer s3cret"), 200},
                    AuthCase{"missing_header", get(std::nullopt), 401},
                    AuthCase{"wrong_secret", get("Bearer nope"), 401},
                    AuthCase{"secret_without_scheme", get("s3cret"), 401},
                    AuthCase{"other_path", get("Bearer s3cret", "/proxies"), 404},
                    AuthCase{"query_string_ignored", get("Bearer s3cret", "/connections?x=1"), 200},
                    AuthCase{"post", HttpRequest{"POST", "/connections", "Bearer s3cret"}, 405}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StatisticsEndpoint, ReportsTheTotalsItIsGiven) {
  auto response = respond(get("Bearer s"), "s", {1234, 56});
  EXPECT_NE(response.body.find(R"("downloadTotal":1234)"), std::string::npos) << response.body;
  EXPECT_NE(response.body.find(R"("uploadTotal":56)"), std::string::npos) << response.body;
}

// Header names match in any letter case and values lose the blanks around them: "  Bearer abc "
// reads as "Bearer abc".
TEST(RequestHead, ReadsMethodTargetAndAuthorisationWhateverItsCase) {
  auto request = parse_request_head(
      "GET /connections HTTP/1.1\r\nHost: x\r\nauthorization:  Bearer abc \r\n\r\n");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->target, "/connections");
  EXPECT_EQ(request->authorization, "Bearer abc");
}

TEST(RequestHead, RefusesAMalformedRequestLine) {
  EXPECT_FALSE(parse_request_head("GET\r\n\r\n").has_value());
  EXPECT_FALSE(parse_request_head("GET / SPDY/3\r\n\r\n").has_value());
  EXPECT_FALSE(parse_request_head("GET / HTTP/1.1\r\nno colon here\r\n\r\n").has_value());
}

// The lookup replaces the environment. "3x" is refused whole rather than read as 3, which leaves
// exit_code unset, while the other two knobs still apply.
TEST(Knobs, IgnoresMalformedNumbers) {
  auto knobs = read_knobs([](const char* name) -> std::optional<std::string> {
    std::string n = name;
    if (n == "QOR_ENGINE_STUB_EXIT_CODE") return "3x";
    if (n == "QOR_ENGINE_STUB_EXIT_AFTER_MS") return "250";
    if (n == "QOR_ENGINE_STUB_IGNORE_SIGTERM") return "1";
    return std::nullopt;
  });
  EXPECT_FALSE(knobs.exit_code.has_value());
  EXPECT_EQ(knobs.exit_after, std::chrono::milliseconds(250));
  EXPECT_TRUE(knobs.ignore_sigterm);
}

}  // namespace
}  // namespace qor::engine_stub
