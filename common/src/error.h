// Errors as values. An Error is a chain of messages, innermost cause first in storage,
// printed outermost first and joined by ": ", so a wrapped failure reads like a sentence:
// "connect: write config.json: Permission denied".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qor {

class Error {
 public:
  explicit Error(std::string cause) { links_.push_back(std::move(cause)); }

  // Wraps this error in what was being done when it happened.
  [[nodiscard]] Error context(std::string what) && {
    links_.push_back(std::move(what));
    return std::move(*this);
  }
  [[nodiscard]] Error context(std::string what) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(what));
  }

  // The whole chain, outermost first.
  [[nodiscard]] std::string to_string() const;
  // The innermost message: what actually failed.
  [[nodiscard]] const std::string& root_cause() const { return links_.front(); }
  // Links outermost first.
  [[nodiscard]] std::vector<std::string> chain() const { return {links_.rbegin(), links_.rend()}; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> links_;  // innermost first
};

// A value or an Error. Deliberately small: the parts of std::expected we use.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  // Adds what was being done to a failure; passes a success through.
  Result context(std::string what) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(what));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

  Result context(std::string what) && {
    if (ok_) return {};
    return std::move(error_).context(std::move(what));
  }

 private:
  Error error_{""};
  bool ok_ = true;
};

using Status = Result<void>;

// The text of an OS error number (errno), for the innermost link of a chain.
std::string errno_text(int err);

}  // namespace qor
