#include "ipc/protocol.h"

#include <gtest/gtest.h>

namespace qor::agent::ipc {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace(" \t{\"x\":1}\r"), "{\"x\":1}");
  // NO-BREAK SPACE, IDEOGRAPHIC SPACE and LINE SEPARATOR are white space too.
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0{}\xE3\x80\x80\xE2\x80\xA8"), "{}");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B{}"), "\xE2\x80\x8B{}");  // zero width: not space
  EXPECT_EQ(trim_unicode_whitespace(" \xC2\x85 "), "");
}

TEST(ParseRequest, BlankLinesAreSkipped) {
  EXPECT_FALSE(parse_request("").has_value());
  EXPECT_FALSE(parse_request("  \t\r").has_value());
}

TEST(ParseRequest, KeepsIdAndParamsAndIgnoresUnknownFields) {
  auto r = parse_request(R"({"id":7,"method":"state","params":{"tail":3},"extra":true})");
  ASSERT_TRUE(r.has_value() && r->ok());
  EXPECT_EQ((*r)->id, Json(7));
  EXPECT_EQ((*r)->method, "state");
  EXPECT_EQ((*r)->params, (Json{{"tail", 3}}));
}

TEST(ParseRequest, AbsentIdStaysAbsent) {
  auto r = parse_request(R"({"method":"ping"})");
  ASSERT_TRUE(r.has_value() && r->ok());
  EXPECT_FALSE((*r)->id.has_value());
  EXPECT_TRUE((*r)->params.is_null());
}

TEST(ParseRequest, NullIdIsEchoedAsNull) {
  auto r = parse_request(R"({"id":null,"method":"ping"})");
  ASSERT_TRUE(r.has_value() && r->ok());
  ASSERT_TRUE((*r)->id.has_value());
  EXPECT_TRUE((*r)->id->is_null());
}

// Copying, printing and destroying a value recurse once per level, so a request nested
// a hundred thousand levels deep (its id echoed in the answer) must never become a value.
TEST(ParseRequest, RefusesNestingDeeperThanTheParserLimit) {
  auto nested = [](std::size_t levels) {
    return R"({"id":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"method":"ping"})";
  };
  auto deep = parse_request(nested(100000));
  ASSERT_TRUE(deep.has_value());
  ASSERT_FALSE(deep->ok());
  EXPECT_NE(deep->error().to_string().find("nested deeper than 64 levels"), std::string::npos)
      << deep->error().to_string();
  // The request object is the first level.
  auto at_limit = parse_request(nested(json::kMaxDepth - 1));
  ASSERT_TRUE(at_limit.has_value() && at_limit->ok());
  EXPECT_FALSE(parse_request(nested(json::kMaxDepth))->ok());
}

TEST(ParseRequest, RejectsWhatIsNotARequest) {
  struct Case {
    const char* line;
    const char* message_part;
  } cases[] = {
      {R"({"id":1})", "missing field `method`"},
      {"not json", "invalid"},
      {"[1,2]", "invalid type"},
      {R"({"method":5})", "invalid type"},
      {R"({"method":"ping","id":1e400})", "number overflow"},
  };
  for (const auto& c : cases) {
    auto r = parse_request(c.line);
    ASSERT_TRUE(r.has_value()) << c.line;
    ASSERT_FALSE(r->ok()) << c.line;
    EXPECT_NE(r->error().to_string().find(c.message_part), std::string::npos)
        << c.line << " -> " << r->error().to_string();
  }
}

TEST(RenderResponse, WritesMembersInFixedOrderAndLeavesAbsentOnesOut) {
  struct Case {
    Response response;
    const char* text;
  } cases[] = {
      {Response::success(std::nullopt, "pong"), R"({"ok":true,"result":"pong"})"},
      {Response::success(Json("auth"), true), R"({"id":"auth","ok":true,"result":true})"},
      {Response::failure(Json(7), "unknown method: nope"),
       R"({"id":7,"ok":false,"error":"unknown method: nope"})"},
      {Response::failure(std::nullopt, "unauthorized: must call 'auth' first"),
       R"({"ok":false,"error":"unauthorized: must call 'auth' first"})"},
      {Response::success(Json(nullptr), Json{{"state", "idle"}, {"kill_switch_engaged", false}}),
       R"({"id":null,"ok":true,"result":{"kill_switch_engaged":false,"state":"idle"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_response(c.response), c.text);
}

TEST(SessionRefusal, IsExactlyFortyFiveBytes) {
  EXPECT_EQ(kSessionRefusal.size(), 45u);
  EXPECT_EQ(kSessionRefusal, "{\"ok\":false,\"error\":\"unauthorized: session\"}\n");
}

}  // namespace
}  // namespace qor::agent::ipc
