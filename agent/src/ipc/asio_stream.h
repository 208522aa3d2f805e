// A ByteStream over an asio stream object: the Unix socket on Linux, the named pipe on
// Windows. End of stream and a broken pipe both read as 0 bytes: the client hung up.
#pragma once

#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ipc/connection.h"

namespace qor::agent::ipc {

template <class Stream>
class AsioByteStream final : public ByteStream {
 public:
  explicit AsioByteStream(Stream stream) : stream_(std::move(stream)) {}

  asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer) override {
    std::error_code ec;
    const std::size_t n = co_await stream_.async_read_some(
        asio::buffer(buffer.data(), buffer.size()), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof || ec == asio::error::broken_pipe) co_return std::size_t{0};
    if (ec) co_return Error(ec.message());
    co_return n;
  }

  asio::awaitable<Status> write_all(std::string_view bytes) override {
    std::error_code ec;
    co_await asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return Status{};
  }

  void cancel() override {
    std::error_code ec;
    stream_.cancel(ec);
  }

  void close() override {
    std::error_code ec;
    if constexpr (requires { stream_.shutdown(Stream::shutdown_both, ec); }) {
      stream_.shutdown(Stream::shutdown_both, ec);
    }
    stream_.close(ec);
  }

  Stream& stream() { return stream_; }

 private:
  Stream stream_;
};

}  // namespace qor::agent::ipc
