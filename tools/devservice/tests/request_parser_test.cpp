/*
 * Feeds raw request bytes to parseRequest and checks which of its three outcomes comes back:
 * NeedMore while the head or body is incomplete, Parsed with the request and the number of bytes
 * used, or Refused with an HTTP status. The refusal table uses small limits so that the size cases
 * trip on short inputs.
 */
#include "request_parser.h"

#include <gtest/gtest.h>

namespace qor::devservice {
namespace {

// One row of the refusal table: a name that becomes the test case name, the raw bytes, and the
// status expected.
struct RefusalCase {
  const char* name;
  std::string bytes;
  int status;
};

// Lets gtest print the row's name instead of a dump of its bytes when a case fails.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusesMalformedRequests : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesMalformedRequests, WithTheMatchingStatus) {
  ParseLimits limits;
  // With these limits, a Content-Length of 17 gets 413 before any body bytes arrive, and a
  // 305-byte request line that never ends gets 431.
  limits.maxHeaderBytes = 256;
  limits.maxBodyBytes = 16;
  ParseResult result = parseRequest(GetParam().bytes, limits);
  auto* refused = std::get_if<Refused>(&result);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->status, GetParam().status);
}

// The statuses map each fault to its class: 400 for syntax errors and bad escapes, 505 for a
// version other than 1.x, 501 for chunked bodies, 413 for a body over the limit and 431 for a head
// over the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusesMalformedRequests,
    ::testing::Values(
        RefusalCase{"no_version", "GET /\r\n\r\n", 400},
        RefusalCase{"extra_space", "GET / x HTTP/1.1\r\n\r\n", 400},
        RefusalCase{"absolute_target", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
        RefusalCase{"http2", "GET / HTTP/2.0\r\n\r\n", 505},
        RefusalCase{"header_without_colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        RefusalCase{"space_in_header_name", "GET / HTTP/1.1\r\nBad Name: 1\r\n\r\n", 400},
        RefusalCase{"chunked_body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        RefusalCase{"bad_length", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        RefusalCase{"body_too_large", "POST / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413},
        RefusalCase{"head_too_large", "GET /" + std::string(300, 'a'), 431},
        RefusalCase{"bad_escape", "GET /%zz HTTP/1.1\r\n\r\n", 400}),
    [](const auto& row) { return std::string(row.param.name); });

// Every prefix, from the empty string up to one byte short of the full request, must give
// NeedMore. For example, a cut inside "abcd" leaves the head complete but only part of the 4
// declared body bytes.
TEST(RequestParser, AsksForMoreUntilHeadAndBodyAreComplete) {
  const std::string full = "POST /auth/refresh HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd";
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    EXPECT_TRUE(std::holds_alternative<NeedMore>(parseRequest(full.substr(0, cut)))) << cut;
  }
  ParseResult result = parseRequest(full);
  ASSERT_TRUE(std::holds_alternative<Parsed>(result));
  EXPECT_EQ(std::get<Parsed>(result).request.body, "abcd");
  EXPECT_EQ(std::get<Parsed>(result).consumed, full.size());
}

// Query values are percent-decoded, header lookup ignores case, and whitespace around header
// values is trimmed.
TEST(RequestParser, ReadsMethodPathQueryAndHeaders) {
  ParseResult result = parseRequest(
      "GET /me/profile/ready?since=bundle-1&wait=60&name=a%20b HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\nauthorization:   Bearer t  \r\n\r\n");
  ASSERT_TRUE(std::holds_alternative<Parsed>(result));
  const HttpRequest& request = std::get<Parsed>(result).request;
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/me/profile/ready");
  EXPECT_EQ(request.query.at("since"), "bundle-1");
  EXPECT_EQ(request.query.at("wait"), "60");
  EXPECT_EQ(request.query.at("name"), "a b");
  ASSERT_NE(request.header("Authorization"), nullptr);
  EXPECT_EQ(*request.header("AUTHORIZATION"), "Bearer t");
  EXPECT_TRUE(request.keepAlive());
}

// consumed stops at the end of the first request, so the caller can keep the remaining bytes for
// the next parse.
TEST(RequestParser, LeavesAPipelinedRequestForTheNextCall) {
  const std::string first = "GET /a HTTP/1.1\r\n\r\n";
  const std::string second = "GET /b HTTP/1.1\r\n\r\n";
  ParseResult result = parseRequest(first + second);
  ASSERT_TRUE(std::holds_alternative<Parsed>(result));
  EXPECT_EQ(std::get<Parsed>(result).consumed, first.size());
  EXPECT_EQ(std::get<Parsed>(result).request.path, "/a");
}

// HTTP/1.1 keeps the connection open unless Connection: close is sent, and HTTP/1.0 closes it
// unless Connection: Keep-Alive is sent.
TEST(RequestParser, KeepAliveFollowsVersionAndConnectionHeader) {
  struct Case {
    const char* head;
    bool keepAlive;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    ParseResult result = parseRequest(c.head);
    ASSERT_TRUE(std::holds_alternative<Parsed>(result)) << c.head;
    EXPECT_EQ(std::get<Parsed>(result).request.keepAlive(), c.keepAlive) << c.head;
  }
}

}  // namespace
}  // namespace qor::devservice
