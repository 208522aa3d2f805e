// Every MeApiError kind, produced by a real answer of the stand-in service.
#include "api_fixture.h"

namespace qor::api::test {
namespace {

// One table row: the scripted answer for /me/keys, the error kind expected as text, and the text
// that kind should carry. `name` also becomes the test's suffix.
struct ErrorCase {
  const char* name;
  json script;          // the scripted answer for /me/keys
  const char* kind;     // meApiErrorKind
  const char* text;     // error/reason carried, "" for none
};

// GoogleTest calls this to print the parameter in failure messages, so a failing row is shown by
// its name rather than as raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Only four kinds carry a text: MeBadRequestError through `error`, and the other three through
// `reason`. Every other alternative yields an empty QString, which is what the rows' "" compares
// against.
QString carriedText(const MeApiError& error) {
  if (auto* e = std::get_if<MeBadRequestError>(&error)) return e->error;
  if (auto* e = std::get_if<MeForbiddenError>(&error)) return e->reason;
  if (auto* e = std::get_if<MeGoneError>(&error)) return e->reason;
  if (auto* e = std::get_if<MeServiceUnavailableError>(&error)) return e->reason;
  return {};
}

// Joins the signed-in fixture with the row parameter. The fixture has no members of its own; each
// row gets a fresh fixture.
class MeApiErrorMapping : public ApiFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(MeApiErrorMapping, MapsTheAnswerToItsKindAndText) {
  signIn();
  json script = GetParam().script;
  // The path is set after copying the row, so the rows list only the status, body or drop and
  // never repeat the endpoint.
  script["path"] = "/me/keys";
  script["times"] = 3;  // a dropped connection is retried once by the network stack
  control("/script", script);
  auto result = async::waitFor(me().getKeys());
  // `apiError` yields null when the result is not an API error. The ASSERT stops the test before
  // the dereferences below.
  const MeApiError* error = apiError(result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(text(meApiErrorKind(*error)), GetParam().kind);
  EXPECT_EQ(text(carriedText(*error)), GetParam().text);
}

// Each row is one parameter, and the lambda names the test after its row, so a failing case reads
// as `Table/MeApiErrorMapping.MapsTheAnswerToItsKindAndText/gone_fallback`. Read together, the
// rows set the fallbacks. A 400 whose `error` is missing or not a string carries
// "invalid_request". A 403 takes a text `reason`, then a text `error`, then "forbidden". A 410
// without a reason carries "expired", and a 503 without one carries "service_unavailable". 404,
// 500 and an empty 200 or 204 all become MeServerError with no text.
INSTANTIATE_TEST_SUITE_P(
    Table, MeApiErrorMapping,
    ::testing::Values(
        ErrorCase{"dropped_connection", {{"drop_connection", true}}, "MeNetworkError", ""},
        ErrorCase{"bad_request_with_error", {{"status", 400}, {"body", {{"error", "bad_code"}}}}, "MeBadRequestError",
                  "bad_code"},
        ErrorCase{"bad_request_fallback", {{"status", 400}, {"body_text", "oops"}}, "MeBadRequestError",
                  "invalid_request"},
        ErrorCase{"bad_request_non_text_error", {{"status", 400}, {"body", {{"error", 7}}}}, "MeBadRequestError",
                  "invalid_request"},
        ErrorCase{"unauthorized", {{"status", 401}, {"body", {{"code", "other"}}}}, "MeUnauthorizedError", ""},
        ErrorCase{"forbidden_reason", {{"status", 403}, {"body", {{"reason", "no_assignment"}, {"error", "x"}}}},
                  "MeForbiddenError", "no_assignment"},
        ErrorCase{"forbidden_error_fallback", {{"status", 403}, {"body", {{"reason", 5}, {"error", "blocked"}}}},
                  "MeForbiddenError", "blocked"},
        ErrorCase{"forbidden_fallback", {{"status", 403}, {"body", json::object()}}, "MeForbiddenError", "forbidden"},
        ErrorCase{"gone_reason", {{"status", 410}, {"body", {{"reason", "revoked"}}}}, "MeGoneError", "revoked"},
        ErrorCase{"gone_fallback", {{"status", 410}}, "MeGoneError", "expired"},
        ErrorCase{"unavailable_reason", {{"status", 503}, {"body", {{"reason", "maintenance"}}}},
                  "MeServiceUnavailableError", "maintenance"},
        ErrorCase{"unavailable_fallback", {{"status", 503}, {"body", json::array()}}, "MeServiceUnavailableError",
                  "service_unavailable"},
        ErrorCase{"other_status", {{"status", 500}}, "MeServerError", ""},
        ErrorCase{"not_found", {{"status", 404}}, "MeServerError", ""},
        ErrorCase{"empty_success", {{"status", 200}, {"body_text", ""}}, "MeServerError", ""},
        ErrorCase{"empty_no_content", {{"status", 204}}, "MeServerError", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Signs in with a numeric-looking Telegram id. It then checks that each `me()` read returns its
// success alternative, parsed from what the service holds for that session.
TEST_F(ApiFixture, EveryReadParsesTheServicesAnswer) {
  json s = signIn({{"telegram_user_id", "777"}});
  auto profile = async::waitFor(me().getProfile());
  ASSERT_TRUE(std::holds_alternative<QJsonObject>(profile));
  EXPECT_TRUE(std::get<QJsonObject>(profile).contains("outbounds"));

  auto ready = async::waitFor(me().getProfileReady());
  ASSERT_TRUE(std::holds_alternative<ProfileReady>(ready));
  EXPECT_TRUE(std::get<ProfileReady>(ready).ready);
  EXPECT_FALSE(std::get<ProfileReady>(ready).expectedBundleVersion.isEmpty());
  EXPECT_EQ(std::get<ProfileReady>(ready).gatewayRole, "primary");

  auto keys = async::waitFor(me().getKeys());
  ASSERT_TRUE(std::holds_alternative<QList<MeKey>>(keys));
  ASSERT_EQ(std::get<QList<MeKey>>(keys).size(), 1);
  const MeKey& key = std::get<QList<MeKey>>(keys).front();
  // The single listed key is the one created at sign-in, so its id equals the sign-in answer's
  // `access_key_id`.
  EXPECT_EQ(text(key.accessKeyId), s["access_key_id"]);
  EXPECT_TRUE(key.isCurrent);
  ASSERT_TRUE(key.boundDevice);
  EXPECT_TRUE(key.boundDevice->isCurrentDevice);
  ASSERT_TRUE(key.activator);
  EXPECT_EQ(key.activator->telegramUserId, "777");

  auto current = async::waitFor(me().getAccessKey());
  ASSERT_TRUE(std::holds_alternative<MeAccessKey>(current));
  EXPECT_EQ(text(std::get<MeAccessKey>(current).id), s["access_key_id"]);
  EXPECT_EQ(std::get<MeAccessKey>(current).purchasedByTelegramId, QString("777"));

  auto sessions = async::waitFor(me().getSessions());
  ASSERT_TRUE(std::holds_alternative<QList<UserSession>>(sessions));
  EXPECT_EQ(std::get<QList<UserSession>>(sessions).size(), 1);
}

TEST_F(ApiFixture, AListWithoutItemsIsEmptyAndAMalformedItemIsNotAnApiError) {
  signIn();
  // A body with no "items" member parses to an empty list, not to an error.
  control("/script", {{"path", "/me/sessions"}, {"body", json::object()}});
  auto empty = async::waitFor(me().getSessions());
  ASSERT_TRUE(std::holds_alternative<QList<UserSession>>(empty));
  EXPECT_TRUE(std::get<QList<UserSession>>(empty).isEmpty());

  // One item whose `platform` is a number fails to parse. That comes back as the plain `Error`
  // alternative, not as a MeApiError kind.
  control("/script", {{"path", "/me/sessions"}, {"body", {{"items", {{{"platform", 5}}}}}}});
  auto malformed = async::waitFor(me().getSessions());
  EXPECT_TRUE(std::holds_alternative<Error>(malformed));
}

// With both `since` and `wait` given, they go into the query string in that order. The check
// compares the exact target of the first logged request.
TEST_F(ApiFixture, ALongPollAsksWithSinceAndWait) {
  signIn();
  auto ready = async::waitFor(me().getProfileReady(QString("other-version"), 30));
  ASSERT_TRUE(std::holds_alternative<ProfileReady>(ready));
  EXPECT_EQ(requestLog()["requests"][0]["target"], "/me/profile/ready?since=other-version&wait=30");
}

}  // namespace
}  // namespace qor::api::test
