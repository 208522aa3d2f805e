#include "json_util.h"

#include <gtest/gtest.h>

namespace qor::json {
namespace {

TEST(JsonUtil, ParseErrorsAreValuesNotExceptions) {
  auto bad = parse("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().to_string().find("invalid JSON at byte"), std::string::npos);
  EXPECT_TRUE(parse("{\"a\":1}").ok());
}

TEST(JsonUtil, DefaultJsonSortsKeysAndOrderedJsonKeepsThem) {
  EXPECT_EQ(dump_compact(*parse(R"({"b":1,"a":2})")), R"({"a":2,"b":1})");
  EXPECT_EQ(dump_compact(*parse_ordered(R"({"b":1,"a":2})")), R"({"b":1,"a":2})");
}

TEST(JsonUtil, DumpNeverThrowsOnInvalidUtf8) {
  Json v = std::string("ok\xff");
  EXPECT_EQ(dump_compact(v), "\"ok\xEF\xBF\xBD\"");
}

TEST(JsonUtil, TypedAccessReturnsNullForMissingOrWrongType) {
  auto v = *parse(R"({"s":"x","n":1,"o":{}})");
  ASSERT_NE(get_string(v, "s"), nullptr);
  EXPECT_EQ(*get_string(v, "s"), "x");
  EXPECT_EQ(get_string(v, "n"), nullptr);
  EXPECT_EQ(get_string(v, "missing"), nullptr);
  EXPECT_NE(get_object(v, "o"), nullptr);
  EXPECT_EQ(get_object(v, "s"), nullptr);
}

}  // namespace
}  // namespace qor::json
