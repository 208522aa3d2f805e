#include <nftables/libnftables.h>

#include "wfp/nft_session.h"

namespace qor::agent::wfp {

namespace {

// nft ends its messages with a newline and may print several; one line reads better in
// an error chain.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text.empty() ? "no message" : text;
}

}  // namespace

void NftSession::Free::operator()(nft_ctx* ctx) const { nft_ctx_free(ctx); }

Result<NftSession> NftSession::open() {
  std::unique_ptr<nft_ctx, Free> ctx(nft_ctx_new(NFT_CTX_DEFAULT));
  if (!ctx) return Error("nft_ctx_new failed");
  // Output and errors go to buffers we read, never to the agent's own streams.
  if (nft_ctx_buffer_output(ctx.get()) != 0 || nft_ctx_buffer_error(ctx.get()) != 0) {
    return Error("nftables: cannot buffer output");
  }
  return NftSession(std::move(ctx));
}

Status NftSession::run_buffered(std::string_view text) {
  // libnftables wants a NUL-terminated buffer.
  const std::string buffer(text);
  const bool ok = nft_run_cmd_from_buffer(ctx_.get(), buffer.c_str()) == 0;
  // Reading a buffer also empties it, so warnings of one run never reach the next.
  std::string errors = nft_ctx_get_error_buffer(ctx_.get());
  if (!ok) return Error(one_line(std::move(errors)));
  return {};
}

Status NftSession::run(std::string_view text) {
  nft_ctx_output_set_flags(ctx_.get(), 0);
  Status st = run_buffered(text);
  (void)nft_ctx_get_output_buffer(ctx_.get());
  return st;
}

Result<json::Json> NftSession::list(std::string_view command) {
  nft_ctx_output_set_flags(ctx_.get(), NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE);
  if (Status st = run_buffered(command); !st) return std::move(st).error();
  auto parsed = json::parse(nft_ctx_get_output_buffer(ctx_.get()));
  if (!parsed) return std::move(parsed).error().context("nftables listing");
  return parsed;
}

}  // namespace qor::agent::wfp
