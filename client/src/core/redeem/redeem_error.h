// Why a key redeem failed, one type per cause, each mapped from exactly one kind of
// server answer (or raised locally before any request: a malformed code, no stable
// device fingerprint). The entry screens word them.
#pragma once

#include <QtCore/QString>

#include <optional>
#include <variant>

#include "core/api/http_types.h"

namespace qor::redeem {

// Connect, send or receive time-out, or a connection error.
struct RedeemTimeoutError {
  bool operator==(const RedeemTimeoutError&) const = default;
};
// HTTP 400 or 422, or a code that fails the format check here.
struct RedeemFormatError {
  bool operator==(const RedeemFormatError&) const = default;
};
// HTTP 404, or any other status whose body "error" is "not_found".
struct RedeemNotFoundError {
  bool operator==(const RedeemNotFoundError&) const = default;
};
// HTTP 409, or body "error" "already_bound": the key belongs to another device.
struct RedeemAlreadyBoundError {
  bool operator==(const RedeemAlreadyBoundError&) const = default;
};
enum class RedeemGoneReason { expired, revoked };
// HTTP 410: `revoked` when the body's "reason" says so, else `expired`.
struct RedeemGoneError {
  RedeemGoneReason reason = RedeemGoneReason::expired;
  bool operator==(const RedeemGoneError&) const = default;
};
// HTTP 429, with the "retry-after" seconds when the header is an integer.
struct RedeemRateLimitedError {
  std::optional<int> retryAfterSeconds;
  bool operator==(const RedeemRateLimitedError&) const = default;
};
// Anything else, an empty body, or an unexpected failure.
struct RedeemServerError {
  bool operator==(const RedeemServerError&) const = default;
};
// No stable device fingerprint: the key cannot be bound to this device.
struct RedeemFingerprintError {
  bool operator==(const RedeemFingerprintError&) const = default;
};

using RedeemError = std::variant<RedeemTimeoutError, RedeemFormatError, RedeemNotFoundError, RedeemAlreadyBoundError,
                                 RedeemGoneError, RedeemRateLimitedError, RedeemServerError, RedeemFingerprintError>;

// The type's name ("RedeemGoneError"), as the log lines print it.
QString redeemErrorKind(const RedeemError& error);

// The cause in a word, for scripts and support: "timeout", "format", "not_found",
// "already_bound", "expired", "revoked", "rate_limited", "server", "fingerprint".
QString redeemErrorReason(const RedeemError& error);

// The sentence the enter-key tab shows for the error: its banner's text, or the code
// field's error text for the errors the banner leaves to the field.
QString redeemErrorSentence(const RedeemError& error);

// The failure of a redeem call. On the device route `isDeviceRouteMissing` is asked first.
RedeemError mapRedeemError(const api::HttpError& error);

// The device route is not offered by this server: a 404 whose body "error" is not
// "not_found" (a bare router 404).
bool isDeviceRouteMissing(const api::HttpError& error);

}  // namespace qor::redeem
