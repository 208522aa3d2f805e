/*
 * Tests the HTTP message helpers in isolation: formatting dates in the IMF-fixdate form, framing a
 * response into wire text, and percent-decoding parts of a URL.
 */
#include "http_message.h"

#include <gtest/gtest.h>

namespace qor::devservice {
namespace {

TEST(HttpMessage, FormatsImfFixdate) {
  // 1994-11-06 08:49:37 UTC
  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));
  EXPECT_EQ(formatHttpDate(when), "Sun, 06 Nov 1994 08:49:37 GMT");
}

// The framed response holds the status line with its reason phrase, the response's own headers,
// then Date, a Content-Length taken from the body size (2 for "{}"), and a Connection header
// chosen by the keep-alive flag.
TEST(HttpMessage, FramesLengthDateAndConnection) {
  HttpResponse response = HttpResponse::json(201, "{}");
  std::string wire = frameResponse(response, "Sun, 06 Nov 1994 08:49:37 GMT", true);
  EXPECT_EQ(wire,
            "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
            "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 2\r\n"
            "Connection: keep-alive\r\n\r\n{}");
}

// A date header already on the response stops the server from adding its own Date line, and it is
// written with its name exactly as given, in lower case.
TEST(HttpMessage, AScriptedDateHeaderReplacesTheServersOwn) {
  HttpResponse response;
  response.headers.emplace_back("date", "garbage");
  std::string wire = frameResponse(response, "Sun, 06 Nov 1994 08:49:37 GMT", false);
  EXPECT_NE(wire.find("date: garbage\r\n"), std::string::npos);
  EXPECT_EQ(wire.find("Date: Sun"), std::string::npos);
}

// The boolean decides whether + turns into a space. An escape with fewer than two hex digits, or
// with a character that is not hex, gives nullopt.
TEST(HttpMessage, PercentDecodingRejectsBrokenEscapes) {
  EXPECT_EQ(percentDecode("a%2Fb+c", true), "a/b c");
  EXPECT_EQ(percentDecode("a+b", false), "a+b");
  EXPECT_EQ(percentDecode("%4", false), std::nullopt);
  EXPECT_EQ(percentDecode("%g1", false), std::nullopt);
}

}  // namespace
}  // namespace qor::devservice
