#include "json_util.h"

#include <gtest/gtest.h>

namespace qor::json {
namespace {

TEST(JsonUtil, ParseErrorsAreValuesNotExceptions) {
  auto bad = parse("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().to_string().find("invalid JSON at byte"), std::string::npos);
  EXPECT_TRUE(parse("{\"a\":1}").ok());
  // Numbers past a double's range: the parser reports them with another exception type.
  for (const char* text : {"1e400", "[-1e400]", R"({"a":1E+999})"}) {
    auto overflow = parse(text);
    ASSERT_FALSE(overflow.ok()) << text;
    EXPECT_NE(overflow.error().to_string().find("number overflow"), std::string::npos) << text;
    EXPECT_FALSE(parse_ordered(text).ok()) << text;
  }
}

TEST(JsonUtil, RefusesNestingDeeperThanTheLimitBeforeBuildingAnything) {
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse(nested(kMaxDepth)).ok());
  EXPECT_TRUE(parse_ordered(nested(kMaxDepth)).ok());
  for (std::size_t levels : {kMaxDepth + 1, std::size_t{100000}}) {
    auto deep = parse(nested(levels));
    ASSERT_FALSE(deep.ok()) << levels;
    EXPECT_EQ(deep.error().to_string(), "invalid JSON at byte " + std::to_string(kMaxDepth + 1) +
                                            ": nested deeper than 64 levels");
    EXPECT_FALSE(parse_ordered(nested(levels)).ok());
  }
  // Objects count like arrays; brackets inside strings, escaped quotes included, do not.
  std::string objects;
  for (std::size_t i = 0; i <= kMaxDepth; ++i) objects += R"({"a":)";
  EXPECT_FALSE(parse(objects + "1" + std::string(kMaxDepth + 1, '}')).ok());
  const std::string in_text = R"(["\\", "\"[[[[", ")" + std::string(200, '{') + R"("])";
  EXPECT_TRUE(parse(in_text).ok()) << parse(in_text).error().to_string();
  // An unterminated deep text is still refused, not half built.
  EXPECT_FALSE(parse(std::string(100000, '[')).ok());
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
