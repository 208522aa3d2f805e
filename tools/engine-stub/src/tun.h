// A TUN interface that exists while this object lives, so firewall tests can see the
// interface the engine would have created.
#pragma once

#include <memory>
#include <string>

#include "error.h"

namespace qor::engine_stub {

class TunInterface {
 public:
  // Creates the interface and brings it up. Fails where the platform or our rights do
  // not allow it; the caller carries on without one.
  static Result<TunInterface> create(const std::string& name);

  TunInterface(TunInterface&&) noexcept;
  TunInterface& operator=(TunInterface&&) noexcept;
  ~TunInterface();

 private:
  struct Impl;
  explicit TunInterface(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qor::engine_stub
