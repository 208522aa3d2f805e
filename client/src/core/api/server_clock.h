// How far the device clock is from the service's, measured from the "date" header of
// device-plane answers. The tunnel refuses to start with a large skew, because the
// gateways reject handshakes whose time is off.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace qor::api {

class ServerClock {
 public:
  // Ignores an empty text and one that is not an HTTP date; otherwise the skew becomes
  // server time minus device time (positive: the device clock is behind).
  void recordFromHttpDateHeader(const QString& text);
  // For tests: the device time to compare with.
  void recordFromHttpDateHeader(const QString& text, const QDateTime& deviceNowUtc);

  std::optional<std::chrono::milliseconds> lastSkew() const { return skew_; }

 private:
  std::optional<std::chrono::milliseconds> skew_;
};

// The three forms HTTP allows: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the
// obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime
// ("Sun Nov  6 08:49:37 1994"). Nothing when the text is none of them.
std::optional<QDateTime> parseHttpDate(const QString& text);

}  // namespace qor::api
