// The pipe on Linux: a Unix stream socket. The socket is mode 0666 on purpose: anyone may
// connect, and the session check and the token decide who is served.
//
// Every socket here is close-on-exec: asio opens and accepts without the flag, so the
// sockets are opened here and accepted ones are marked at once. (A process started in
// the instant between accept and the mark still gets nothing: the process layer closes
// every descriptor but the standard streams before exec.)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <mutex>

#include "ipc/asio_stream.h"
#include "ipc/connection_slots.h"
#include "ipc/listener.h"
#include "service/log.h"
#include "unique_fd.h"

namespace qor::agent::ipc {

namespace {

constexpr log::Logger kLog{"qor_agent::ipc"};
using Socket = asio::local::stream_protocol::socket;
using Acceptor = asio::local::stream_protocol::acceptor;

// Hands a descriptor of ours to an asio socket or acceptor, which then owns it.
template <class AsioSocket>
Status adopt(AsioSocket& socket, UniqueFd fd) {
  std::error_code ec;
  socket.assign(asio::local::stream_protocol(), fd.get(), ec);
  if (ec) return Error(ec.message());
  (void)fd.release();
  return {};
}

// asio would open the socket without close-on-exec.
template <class AsioSocket>
Status open_close_on_exec(AsioSocket& socket) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Error(errno_text(errno)).context("socket");
  return adopt(socket, std::move(fd)).context("socket");
}

void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

auth::PeerIdentity peer_of(Socket& socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  auth::PeerIdentity peer;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
    peer.pid = static_cast<std::uint64_t>(cred.pid);
    peer.uid = cred.uid;
  } else {
    // Unknown credentials must never pass for root's.
    peer.uid = static_cast<std::uint32_t>(-1);
  }
  return peer;
}

// A socket file left by an agent that died is removed; one that still answers belongs to
// a running agent (or an impostor) and is never taken over.
Status clear_stale_socket(asio::any_io_executor ex, const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISSOCK(st.st_mode)) return Error(path + " exists and is not a socket");
  Socket probe(ex);
  if (Status opened = open_close_on_exec(probe); !opened) return std::move(opened).context("probe " + path);
  std::error_code ec;
  probe.connect(asio::local::stream_protocol::endpoint(path), ec);
  if (!ec) return Error("another process is listening on " + path);
  if (::unlink(path.c_str()) != 0) return Error(errno_text(errno)).context("remove stale socket " + path);
  return {};
}

// Removes the socket file when the endpoint goes, so no dead endpoint is left behind.
// Only ever made for a file this agent bound itself.
struct SocketFile {
  std::string path;
  explicit SocketFile(std::string p) : path(std::move(p)) {}
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  ~SocketFile() { ::unlink(path.c_str()); }
};

// Held for the endpoint's whole life, beside the socket. Without it two agents starting
// together could both take the path: one probes the socket between the other's bind and
// listen, finds it refusing, removes it and binds its own.
Result<UniqueFd> lock_endpoint(const std::string& path) {
  const std::string lock = path + ".lock";
  UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Error(errno_text(errno)).context("open " + lock);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Error("another agent owns " + path + " (it holds " + lock + ")");
    return Error(errno_text(errno)).context("lock " + lock);
  }
  return fd;
}

Result<Acceptor> bind_and_listen(asio::io_context& io, const std::string& path,
                                 std::unique_ptr<SocketFile>& file) {
  if (Status st = clear_stale_socket(io.get_executor(), path); !st) return std::move(st).error();
  // On a strand: the accept loop and the close at shutdown never meet on two threads.
  Acceptor acceptor(asio::make_strand(io));
  if (Status st = open_close_on_exec(acceptor); !st) return std::move(st).error();
  std::error_code ec;
  acceptor.bind(asio::local::stream_protocol::endpoint(path), ec);
  if (ec) return Error(ec.message());
  file = std::make_unique<SocketFile>(path);
  if (::chmod(path.c_str(), 0666) != 0) return Error(errno_text(errno)).context("chmod " + path);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error(ec.message());
  return acceptor;
}

asio::awaitable<void> serve_socket(Socket socket, ConnectionDeps deps, ConnectionSlots::Slot) {
  const auth::PeerIdentity peer = peer_of(socket);
  AsioByteStream<Socket> stream(std::move(socket));
  (void)co_await serve_connection(stream, peer, std::move(deps));
}

constexpr std::chrono::milliseconds kAcceptRetryPause{100};

// Accepts and serves what it accepts on the same thread (the runtime has one), so a
// call never waits for another thread to wake up. A slot is taken before each accept:
// with all of them in use the listener waits, and clients queue in the socket's backlog.
// Each connection runs on a strand of its own, so its timer and its requests never meet
// on two threads, however many the runtime has.
asio::awaitable<Status> accept_clients(std::shared_ptr<Acceptor> acceptor, asio::any_io_executor io,
                                       ConnectionDeps deps, std::shared_ptr<ConnectionSlots> slots,
                                       ShutdownSignal& shutdown) {
  for (;;) {
    auto slot = co_await slots->acquire();
    if (!slot || shutdown.triggered()) co_return Status{};
    std::error_code ec;
    Socket socket(asio::make_strand(io));
    co_await acceptor->async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) set_close_on_exec(socket.native_handle());
    if (shutdown.triggered()) co_return Status{};
    if (ec) {
      kLog.error("ipc: connect() failed: {}", ec.message());
      // A lasting failure (out of descriptors) would otherwise spin the listener and
      // flood the log; a short pause lets descriptors free up while clients keep queueing.
      asio::steady_timer pause(acceptor->get_executor(), kAcceptRetryPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    const auto strand = socket.get_executor();
    asio::co_spawn(strand, serve_socket(std::move(socket), deps, std::move(*slot)), connection_task_ended);
  }
}

// Ends the listener's wait: shutdown, or the accept loop that ended on its own.
struct ListenerStop {
  OneShotEvent event;
  std::mutex mu;
  std::optional<Error> failure;

  void accepting_ended(Error why) {
    {
      std::lock_guard lock(mu);
      if (!failure) failure = std::move(why);
    }
    event.trigger();
  }
};

Error accept_failure(std::exception_ptr thrown, const Status& returned) {
  if (thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      return Error(e.what()).context("accept loop threw");
    } catch (...) {
      return Error("unknown exception").context("accept loop threw");
    }
  }
  if (!returned) return returned.error().context("accept loop failed");
  return Error("accept loop ended before shutdown");
}

}  // namespace

struct PipeEndpoint::Impl {
  std::string path;
  UniqueFd lock;                     // declared first: released after the socket file goes
  std::unique_ptr<SocketFile> file;  // removed after the sockets close
  std::shared_ptr<Acceptor> acceptor;
  asio::any_io_executor io;  // where connections get their strands
};

PipeEndpoint::PipeEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeEndpoint::PipeEndpoint(PipeEndpoint&&) noexcept = default;
PipeEndpoint& PipeEndpoint::operator=(PipeEndpoint&&) noexcept = default;
PipeEndpoint::~PipeEndpoint() = default;

Result<PipeEndpoint> PipeEndpoint::open(const std::string& name, asio::io_context& io) {
  kLog.info("ipc: listening on {}", name);
  auto impl = std::make_unique<Impl>();
  impl->path = name;
  auto lock = lock_endpoint(name);
  if (!lock) return Error(fmt::format("cannot create initial pipe {}", lock.error().to_string()));
  impl->lock = std::move(*lock);
  auto listening = bind_and_listen(io, name, impl->file);
  if (!listening) return Error(fmt::format("cannot create initial pipe {}", listening.error().to_string()));
  impl->acceptor = std::make_shared<Acceptor>(std::move(*listening));
  impl->io = io.get_executor();
  return PipeEndpoint(std::move(impl));
}

asio::awaitable<Status> run_listener(PipeEndpoint endpoint, ConnectionDeps deps,
                                     ShutdownSignal& shutdown, ReadySignal& ready) {
  const auto acceptor = endpoint.impl_->acceptor;
  auto slots = ConnectionSlots::create(kMaxConnections);
  auto stop = std::make_shared<ListenerStop>();
  shutdown.on_trigger([stop] { stop->event.trigger(); });
  ready.ready();
  asio::co_spawn(acceptor->get_executor(), accept_clients(acceptor, endpoint.impl_->io, deps, slots, shutdown),
                 [stop, &shutdown](std::exception_ptr thrown, Status returned) {
                   if (!thrown && shutdown.triggered()) return;
                   stop->accepting_ended(accept_failure(thrown, returned));
                 });
  co_await stop->event.wait();
  slots->close();
  asio::post(acceptor->get_executor(), [acceptor] {
    std::error_code ec;
    acceptor->close(ec);
  });
  if (!shutdown.triggered()) {
    std::lock_guard lock(stop->mu);
    co_return *stop->failure;
  }
  kLog.info("ipc: shutdown received, stopping listener");
  co_return Status{};
}

}  // namespace qor::agent::ipc
