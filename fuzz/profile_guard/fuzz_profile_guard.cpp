// The engine-profile guard as the `start` request reaches it: a JSON document from an
// unprivileged client, parsed with the agent's depth limit, then walked by check_profile
// with every key folded the engine's way. The raw bytes are folded as a key too, since a
// key may hold any text, including bytes that are not UTF-8.
//
// Promises checked: no input crashes, leaks or hangs the guard; folding a folded key
// changes nothing (a key the guard compares is the key the engine reads, whichever
// spelling came first); a refusal is "profile rejected: ...".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json_util.h"
#include "sandbox/key_folding.h"
#include "sandbox/profile_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qor::agent::sandbox;
  using qor::fuzz::expect;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string folded = fold_key(bytes);
  expect(fold_key(folded) == folded, "a folded key folds to itself");

  auto profile = qor::json::parse(bytes);
  if (!profile) return 0;
  const qor::Status verdict = check_profile(*profile);
  if (!verdict) expect(verdict.error().to_string().starts_with("profile rejected: "), "a refusal names the profile");
  return 0;
}
