/*
 * Turns a package file into its SHA-256 and its Ed25519 signature, both hex-encoded over the same
 * in-memory bytes, and renders the pair as one compact JSON object.
 */
#include "package_signature.h"

#include <fstream>
#include <sstream>

#include "hex.h"
#include "json_util.h"
#include "sha256.h"
#include "utf8_path.h"

namespace qor::release {

Result<PackageSignature> sign_bytes(std::string_view package, const SigningKey& key) {
  auto digest = sha256_hex(package);
  if (!digest) return std::move(digest).error();
  return PackageSignature{std::move(*digest), to_hex(key.sign(package))};
}

Result<PackageSignature> sign_package(const std::filesystem::path& package, const SigningKey& key) {
  std::ifstream in(package, std::ios::binary);
  if (!in) return Error(errno_text(errno)).context("read package " + path_text(package));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return Error("read failed").context("read package " + path_text(package));
  const std::string body = bytes.str();
  // A zero-byte file is refused rather than signed.
  if (body.empty()) return Error("the package is empty").context(path_text(package));
  return sign_bytes(body, key);
}

std::string signature_json(const PackageSignature& signature) {
  // OrderedJson keeps insertion order, so sha256 always precedes sig.
  json::OrderedJson doc;
  doc["sha256"] = signature.sha256;
  doc["sig"] = signature.sig;
  return json::dump_compact(doc);
}

}  // namespace qor::release
