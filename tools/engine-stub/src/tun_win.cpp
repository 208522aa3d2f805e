#include "tun.h"

namespace qor::engine_stub {

// Windows interfaces come from the Wintun driver inside the real engine; the stand-in
// never creates one.
struct TunInterface::Impl {};

TunInterface::TunInterface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TunInterface::TunInterface(TunInterface&&) noexcept = default;
TunInterface& TunInterface::operator=(TunInterface&&) noexcept = default;
TunInterface::~TunInterface() = default;

Result<TunInterface> TunInterface::create(const std::string& name) {
  return Error("the stand-in creates no interface on Windows: " + name);
}

}  // namespace qor::engine_stub
