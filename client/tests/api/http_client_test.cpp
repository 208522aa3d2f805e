// The HTTP layer on its own against the stand-in service: hook order, failure kinds,
// time-outs and the network log lines.
#include "api_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/api/http_client.h"
#include "core/api/network_log_interceptor.h"

namespace qor::api::test {
namespace {
using namespace std::chrono_literals;

class Recorder final : public HttpInterceptor {
 public:
  Recorder(std::string name, std::vector<std::string>& trail, bool resolveErrors = false)
      : name_(std::move(name)), trail_(trail), resolveErrors_(resolveErrors) {}
  async::Task<void> onRequest(HttpRequest& request) override {
    trail_.push_back("request " + name_);
    setHeader(request.headers, "X-Trail", request.header("X-Trail") + name_.c_str());
    co_return;
  }
  async::Task<void> onResponse(const HttpResponse&) override {
    trail_.push_back("response " + name_);
    co_return;
  }
  async::Task<std::optional<HttpResponse>> onError(HttpError& error) override {
    trail_.push_back("error " + name_);
    if (!resolveErrors_) co_return std::nullopt;
    HttpResponse stand_in;
    stand_in.status = 299;
    stand_in.request = error.request;
    co_return stand_in;
  }

 private:
  std::string name_;
  std::vector<std::string>& trail_;
  bool resolveErrors_;
};

class HttpClientTest : public ApiFixture {
 protected:
  HttpClient client(Timeouts timeouts = apiTimeouts()) {
    return HttpClient(HttpClientOptions{QUrl(QString::fromStdString(service_.url(""))), timeouts});
  }
};

TEST_F(HttpClientTest, HooksRunInRegistrationOrder) {
  std::vector<std::string> trail;
  HttpClient http = client();
  http.addInterceptor(std::make_shared<Recorder>("A", trail));
  http.addInterceptor(std::make_shared<Recorder>("B", trail));
  auto ok = async::waitFor(http.get("/nothing-here"));  // 404: the error hooks
  ASSERT_TRUE(std::holds_alternative<HttpError>(ok));
  control("/script", {{"path", "/fine"}, {"status", 200}, {"body", json::object()}});
  auto fine = async::waitFor(http.get("/fine"));
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(fine));
  EXPECT_EQ(trail, (std::vector<std::string>{"request A", "request B", "error A", "error B", "request A",
                                             "request B", "response A", "response B"}));
  EXPECT_EQ(std::get<HttpResponse>(fine).request.header("X-Trail"), "AB");
}

TEST_F(HttpClientTest, AnErrorHookThatAnswersEndsTheChain) {
  std::vector<std::string> trail;
  HttpClient http = client();
  http.addInterceptor(std::make_shared<Recorder>("A", trail, true));
  http.addInterceptor(std::make_shared<Recorder>("B", trail));
  auto result = async::waitFor(http.get("/nothing-here"));
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(result));
  EXPECT_EQ(std::get<HttpResponse>(result).status, 299);
  EXPECT_EQ(trail, (std::vector<std::string>{"request A", "request B", "error A"}));
}

TEST_F(HttpClientTest, FailuresAreClassified) {
  struct Case {
    const char* name;
    json script;  // for /probe; null: none
    Timeouts timeouts;
    HttpFailureKind kind;
    std::optional<int> status;
  } cases[] = {
      {"http status", {{"status", 404}}, apiTimeouts(), HttpFailureKind::badResponse, 404},
      {"dropped", {{"drop_connection", true}, {"times", 3}}, apiTimeouts(), HttpFailureKind::connectionError,
       std::nullopt},
      {"slow answer", {{"delay_ms", 3000}}, Timeouts{5000ms, 10000ms, 200ms}, HttpFailureKind::receiveTimeout,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devservice::test::httpCall("DELETE", service_.url("/_control/script"));
    json script = c.script;
    script["path"] = "/probe";
    control("/script", script);
    HttpClient http = client(c.timeouts);
    auto result = async::waitFor(http.get("/probe"));
    ASSERT_TRUE(std::holds_alternative<HttpError>(result));
    const HttpError& error = std::get<HttpError>(result);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.response ? std::optional<int>(error.response->status) : std::nullopt, c.status);
  }
}

// A loopback listener that never accepts, with its accept queue already full: the
// kernel drops further connection attempts, so a connect hangs as it would towards an
// unreachable host.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int& fd : fillers_) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  int fillers_[4] = {-1, -1, -1, -1};
};

TEST_F(HttpClientTest, AConnectionThatIsNeverAcceptedTimesOutAsConnect) {
  FullListener full;
  HttpClient http(HttpClientOptions{QUrl(QString("http://127.0.0.1:%1").arg(full.port())),
                                    Timeouts{300ms, 10000ms, 10000ms}});
  auto result = async::waitFor(http.get("/me/keys"));
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  EXPECT_EQ(std::get<HttpError>(result).kind, HttpFailureKind::connectionTimeout);
}

TEST_F(HttpClientTest, NothingListeningIsAConnectionError) {
  HttpClient http(HttpClientOptions{QUrl("http://127.0.0.1:1"), apiTimeouts()});
  auto result = async::waitFor(http.get("/me/keys"));
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  EXPECT_EQ(std::get<HttpError>(result).kind, HttpFailureKind::connectionError);
}

TEST_F(HttpClientTest, ACancelledRequestFailsAsCancelled) {
  control("/script", {{"path", "/slow"}, {"delay_ms", 3000}});
  HttpClient http = client();
  HttpRequest request;
  request.path = "/slow";
  request.cancelToken = std::make_shared<CancelToken>();
  QTimer::singleShot(100, request.cancelToken.get(), &CancelToken::cancel);
  auto result = async::waitFor(http.send(request));
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  EXPECT_EQ(std::get<HttpError>(result).kind, HttpFailureKind::cancel);
}

TEST_F(HttpClientTest, BodiesAreSentAndReadAsJson) {
  HttpClient http = client();
  auto result = async::waitFor(http.post("/auth/refresh", QJsonObject{{"refresh_token", "rt_unknown"}}));
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  const auto& response = *std::get<HttpError>(result).response;
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(bodyText(response.body, "error"), QString("invalid_refresh_token"));
  EXPECT_EQ(requestLog()["requests"][0]["body"], R"({"refresh_token":"rt_unknown"})");
}

TEST_F(HttpClientTest, TheNetworkLogGetsOneLinePerRequestAnswerAndFailure) {
  client::NetworkLog log;
  HttpClient http = client();
  http.addInterceptor(std::make_shared<NetworkLogInterceptor>("me-api", log));
  const std::string base = service_.url("");
  control("/script", {{"path", "/ok"}, {"body", {{"a", 1}}}});
  control("/script", {{"path", "/bad"}, {"status", 503}, {"body_text", std::string(1000, 'x')}});
  HttpRequest withAuth;
  withAuth.path = "/ok";
  setHeader(withAuth.headers, "Authorization", "Bearer secret-token");
  (void)async::waitFor(http.send(withAuth));
  (void)async::waitFor(http.get("/bad"));

  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(text(entries[0].message), "→ GET " + base + "/ok auth=yes");
  EXPECT_EQ(text(entries[1].message), "← 200 GET " + base + "/ok (7 bytes)");
  EXPECT_EQ(text(entries[2].message), "→ GET " + base + "/bad auth=no");
  EXPECT_EQ(text(entries[3].message),
            "✗ GET " + base + "/bad type=badResponse status=503 body=" + std::string(300, 'x') + "…");
  EXPECT_EQ(entries[3].level, client::NetworkLogLevel::error);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.channel, "me-api");
    EXPECT_FALSE(entry.message.contains("secret-token"));
  }
}

}  // namespace
}  // namespace qor::api::test
