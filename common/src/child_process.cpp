// The portable part of the process layer: running a short tool to its end.
#include <array>
#include <thread>

#include "child_process.h"

namespace qor::process {
namespace {

Result<std::string> read_to_end(std::optional<PipeReader> pipe) {
  std::string text;
  if (!pipe) return text;
  std::array<char, 4096> buffer{};
  for (;;) {
    auto got = pipe->read(buffer.data(), buffer.size());
    if (!got) return std::move(got).error();
    if (*got == 0) return text;
    text.append(buffer.data(), *got);
  }
}

}  // namespace

Result<FinishedRun> run_to_end(ChildProcess& child) {
  Result<std::string> err = std::string();
  std::thread err_reader([&err, pipe = child.take_stderr()]() mutable {
    err = read_to_end(std::move(pipe));
  });
  Result<std::string> out = read_to_end(child.take_stdout());
  err_reader.join();
  // Reaped even when a read failed, so no child is left behind.
  auto status = child.wait();
  if (!out) return std::move(out).error().context("read standard output");
  if (!err) return std::move(err).error().context("read standard error");
  if (!status) return std::move(status).error();
  return FinishedRun{*status, std::move(*out), std::move(*err)};
}

}  // namespace qor::process
