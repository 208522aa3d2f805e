// One libnftables context (Linux only; included by _linux.cpp files). Every run() is
// one netlink transaction: the kernel applies the whole buffer or none of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "json_util.h"

struct nft_ctx;

namespace qor::agent::wfp {

class NftSession {
 public:
  static Result<NftSession> open();

  // Runs the commands in `text` as one transaction; the error carries nft's own message.
  Status run(std::string_view text);
  // Runs a listing command and returns its output as JSON, with object handles.
  Result<json::Json> list(std::string_view command);

 private:
  struct Free {
    void operator()(nft_ctx* ctx) const;
  };
  explicit NftSession(std::unique_ptr<nft_ctx, Free> ctx) : ctx_(std::move(ctx)) {}
  Status run_buffered(std::string_view text);

  std::unique_ptr<nft_ctx, Free> ctx_;
};

}  // namespace qor::agent::wfp
