// The pipe on Windows: \\.\pipe\qor-agent, overlapped I/O on the runtime's completion port.
//
// Security descriptor: SYSTEM and Administrators get full control; Authenticated Users
// get read and write of data only (0x12019b: FILE_GENERIC_READ | FILE_GENERIC_WRITE
// without FILE_APPEND_DATA, which on a pipe is FILE_CREATE_PIPE_INSTANCE), so no user can
// add a rogue instance under our name. The first instance insists on being first, so a
// name squatted before the agent started makes the agent fail instead of sharing it.
//
// One agent per pipe name: before the first instance, the endpoint takes a global named
// mutex of the pipe's name and holds it for the endpoint's life, as the lock file beside
// the socket does on Linux. The pipe flag alone does not guarantee it: Wine ignores
// FILE_FLAG_FIRST_PIPE_INSTANCE, and a second agent would listen beside the first. Only
// a process with SeCreateGlobalPrivilege (services, administrators) can create a name in
// Global\, so no user can squat the mutex to keep the agent from starting.
#include <windows.h>
#include <sddl.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/overlapped_ptr.hpp>
#include <asio/windows/stream_handle.hpp>

#include <memory>

#include "ipc/asio_stream.h"
#include "ipc/connection_slots.h"
#include "ipc/listener.h"
#include "service/log.h"
#include "service/win_error.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::agent::ipc {

namespace {

constexpr log::Logger kLog{"qor_agent::ipc"};
constexpr const wchar_t* kPipeSddl = L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;AU)";
constexpr DWORD kBufferSize = 65536;

using Handle = asio::windows::stream_handle;

// "Global\qor-agent.instance" for "\\.\pipe\qor-agent": the pipe's own name, which holds
// no backslash, is a valid object name.
std::wstring instance_mutex_name(const std::wstring& pipe_name) {
  const auto leaf = pipe_name.substr(pipe_name.find_last_of(L'\\') + 1);
  return L"Global\\" + leaf + L".instance";
}

// The mutex stays held (and so the name taken) until its handle closes, at the latest
// when the process ends, however it ends.
Result<win::UniqueHandle> take_instance_mutex(const std::wstring& pipe_name) {
  const std::wstring name = instance_mutex_name(pipe_name);
  win::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
  if (!mutex.valid()) return Error(last_win_error()).context("create mutex " + win::to_utf8(name));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    return Error("another agent owns " + win::to_utf8(pipe_name) + " (it holds " + win::to_utf8(name) + ")");
  }
  return mutex;
}

Result<HANDLE> create_instance(const std::wstring& name, bool first) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSddl, SDDL_REVISION_1, &sd, nullptr)) {
    return Error("convert SDDL: " + last_win_error());
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  HANDLE pipe = CreateNamedPipeW(name.c_str(), open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES,
                                 kBufferSize, kBufferSize, 0, &sa);
  const std::string error = pipe == INVALID_HANDLE_VALUE ? last_win_error() : std::string();
  LocalFree(sd);
  if (pipe == INVALID_HANDLE_VALUE) return Error(error);
  return pipe;
}

// Waits for a client on the instance; completes with the system's error, if any.
asio::awaitable<std::error_code> wait_for_client(Handle& pipe) {
  std::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await asio::async_initiate<decltype(token), void(std::error_code)>(
      [&pipe](auto handler) {
        asio::windows::overlapped_ptr op(
            pipe.get_executor(),
            [handler = std::move(handler)](std::error_code e, std::size_t) mutable {
              std::move(handler)(e);
            });
        const BOOL ok = ConnectNamedPipe(pipe.native_handle(), op.get());
        const DWORD err = GetLastError();
        if (!ok && err == ERROR_PIPE_CONNECTED) {
          op.complete(std::error_code(), 0);  // the client came before we asked
        } else if (!ok && err != ERROR_IO_PENDING) {
          op.complete(std::error_code(static_cast<int>(err), asio::system_category()), 0);
        } else {
          op.release();
        }
      },
      token);
  co_return ec;
}

asio::awaitable<void> serve_pipe(Handle pipe, ConnectionDeps deps, ConnectionSlots::Slot) {
  AsioByteStream<Handle> stream(std::move(pipe));
  auth::PeerIdentity peer;
  peer.pipe = stream.stream().native_handle();
  (void)co_await serve_connection(stream, peer, std::move(deps));
}

}  // namespace

struct PipeEndpoint::Impl {
  std::string name;
  std::wstring wide_name;
  asio::io_context* io = nullptr;
  win::UniqueHandle instance;           // declared first: released after the pipe closes
  HANDLE first = INVALID_HANDLE_VALUE;  // until the listener takes it over

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
  }
};

PipeEndpoint::PipeEndpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeEndpoint::PipeEndpoint(PipeEndpoint&&) noexcept = default;
PipeEndpoint& PipeEndpoint::operator=(PipeEndpoint&&) noexcept = default;
PipeEndpoint::~PipeEndpoint() = default;

Result<PipeEndpoint> PipeEndpoint::open(const std::string& name, asio::io_context& io) {
  kLog.info("ipc: listening on {}", name);
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  impl->wide_name = win::to_wide(name);
  impl->io = &io;
  auto instance = take_instance_mutex(impl->wide_name);
  if (!instance) return Error(fmt::format("cannot create initial pipe {}", instance.error().to_string()));
  impl->instance = std::move(*instance);
  auto first = create_instance(impl->wide_name, true);
  if (!first) return Error(fmt::format("cannot create initial pipe {}", first.error().to_string()));
  impl->first = *first;
  return PipeEndpoint(std::move(impl));
}

// A slot is taken before each wait for a client: with all of them in use no instance
// waits, and a client either holds the one instance not yet waited on or sees the pipe
// busy until a connection ends.
asio::awaitable<Status> run_listener(PipeEndpoint endpoint, ConnectionDeps deps,
                                     ShutdownSignal& shutdown, ReadySignal& ready) {
  auto ex = co_await asio::this_coro::executor;
  asio::io_context& io = *endpoint.impl_->io;
  const std::wstring& name = endpoint.impl_->wide_name;
  auto current = std::make_shared<Handle>(asio::make_strand(io), endpoint.impl_->first);
  endpoint.impl_->first = INVALID_HANDLE_VALUE;  // the handle object owns it now
  auto slots = ConnectionSlots::create(kMaxConnections);
  // Closing the waiting instance ends the pending connect, which ends the loop; closing
  // the slots ends a wait for one.
  auto waiting = std::make_shared<std::shared_ptr<Handle>>(current);
  shutdown.on_trigger([ex, waiting, slots] {
    slots->close();
    asio::post(ex, [waiting] {
      std::error_code ec;
      (*waiting)->close(ec);
    });
  });
  ready.ready();
  for (;;) {
    auto slot = co_await slots->acquire();
    if (!slot || shutdown.triggered()) break;
    const std::error_code ec = co_await wait_for_client(*current);
    if (shutdown.triggered()) break;
    if (ec) {
      // The system's code, in hexadecimal like every Windows code the agent prints.
      kLog.error("ipc: connect() failed: {}", win_error_text(static_cast<std::uint32_t>(ec.value())));
      // A client that came and went before the wait (ERROR_NO_DATA) leaves the instance
      // half-used; waiting on it unchanged would fail again at once, forever.
      DisconnectNamedPipe(current->native_handle());
      continue;
    }
    auto next = create_instance(name, false);
    if (!next) co_return std::move(next).error().context("recreate pipe instance");
    auto connected = std::move(current);
    current = std::make_shared<Handle>(asio::make_strand(io), *next);
    *waiting = current;
    auto strand = connected->get_executor();
    asio::co_spawn(strand, serve_pipe(std::move(*connected), deps, std::move(*slot)),
                   connection_task_ended);
  }
  kLog.info("ipc: shutdown received, stopping listener");
  co_return Status{};
}

}  // namespace qor::agent::ipc
