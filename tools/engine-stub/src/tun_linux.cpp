#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tun.h"

namespace qor::engine_stub {

struct TunInterface::Impl {
  int fd = -1;
  ~Impl() {
    // A non-persistent interface disappears with its last descriptor.
    if (fd >= 0) ::close(fd);
  }
};

TunInterface::TunInterface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TunInterface::TunInterface(TunInterface&&) noexcept = default;
TunInterface& TunInterface::operator=(TunInterface&&) noexcept = default;
TunInterface::~TunInterface() = default;

Result<TunInterface> TunInterface::create(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return Error("bad interface name: " + name);
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (impl->fd < 0) return Error(errno_text(errno)).context("open /dev/net/tun");
  ifreq req{};
  std::memcpy(req.ifr_name, name.data(), name.size());
  req.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (::ioctl(impl->fd, TUNSETIFF, &req) != 0) {
    return Error(errno_text(errno)).context("TUNSETIFF " + name);
  }
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return Error(errno_text(errno)).context("socket for interface flags");
  int rc = ::ioctl(sock, SIOCGIFFLAGS, &req);
  if (rc == 0) {
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    rc = ::ioctl(sock, SIOCSIFFLAGS, &req);
  }
  int err = errno;
  ::close(sock);
  if (rc != 0) return Error(errno_text(err)).context("bring up " + name);
  return TunInterface(std::move(impl));
}

}  // namespace qor::engine_stub
