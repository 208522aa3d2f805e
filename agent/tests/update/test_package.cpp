/*
 * Produces the inputs the update tests serve. make_zip assembles an archive in memory with libzip,
 * release_record_entry supplies the release record, SigningKey makes Ed25519 keys with libsodium
 * and signs bytes, and sha256_of hashes them. run_tool and release_tool_package go through the
 * release program instead: they pack and sign a folder, then read back the zip and the digest and
 * signature it printed.
 */
#include "test_package.h"

#include <sodium.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child_process.h"
#include "json_util.h"
#include "release_record.h"

#include "hex.h"
#include "sha256.h"

namespace qor::agent::update_testing {

std::string make_zip(const std::vector<PackageEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty growable buffer is the archive's target.
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (target == nullptr) throw std::runtime_error("zip buffer");
  zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (za == nullptr) throw std::runtime_error("zip open");
  // Keeps the target alive through zip_close, which would otherwise free it, so its bytes can be
  // read afterwards; it is freed at the end.
  zip_source_keep(target);
  for (const auto& e : entries) {
    zip_int64_t index;
    // A name ending in '/' becomes a directory entry and its data is not used.
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The source refers to e.data without copying, and libzip reads it only at zip_close, so
      // entries must stay alive until then.
      zip_source_t* data = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      index = zip_file_add(za, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add: ") + zip_strerror(za));
    const auto i = static_cast<zip_uint64_t>(index);
    if (e.store_only) zip_set_file_compression(za, i, ZIP_CM_STORE, 0);
    // The Unix mode goes in the upper 16 bits of the external attributes; 0100755 marks a regular
    // file with mode rwxr-xr-x.
    if (e.unix_mode) zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, *e.unix_mode << 16);
  }
  // Writing of the whole archive into target happens here.
  if (zip_close(za) != 0) throw std::runtime_error("zip close");
  // The closed target is reopened to copy it out: seek to the end for the size, back to the start,
  // then read it all.
  zip_source_open(target);
  zip_source_seek(target, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(target);
  zip_source_seek(target, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(target, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(target);
  zip_source_free(target);
  return out;
}

PackageEntry release_record_entry(const std::string& version, const std::string& platform) {
  // 0100644 makes the record a regular, non-executable file.
  return {std::string(kReleaseRecordName), release_record_text({std::string(kReleaseProduct), platform, version}),
          0100644};
}

SigningKey SigningKey::generate() {
  // sodium_init returns 0 or 1 when it succeeds or was already done, so calling it per key is
  // fine; only a negative value fails.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::vector<std::uint8_t> pk(crypto_sign_PUBLICKEYBYTES);
  SigningKey key;
  key.secret.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(pk.data(), key.secret.data());
  key.public_hex = to_hex(pk);
  return key;
}

SigningKey SigningKey::from_seed_hex(const std::string& seed_hex) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  auto seed = from_hex(seed_hex);
  // The hex must decode to exactly crypto_sign_SEEDBYTES bytes; anything else throws.
  if (!seed || seed->size() != crypto_sign_SEEDBYTES) throw std::runtime_error("bad seed");
  std::vector<std::uint8_t> pk(crypto_sign_PUBLICKEYBYTES);
  SigningKey key;
  key.secret.resize(crypto_sign_SECRETKEYBYTES);
  // The same seed always yields the same pair, so this key matches the one the release tool signs
  // with from the seed file.
  crypto_sign_seed_keypair(pk.data(), key.secret.data(), seed->data());
  key.public_hex = to_hex(pk);
  return key;
}

std::string SigningKey::sign_hex(const std::string& bytes) const {
  std::vector<std::uint8_t> sig(crypto_sign_BYTES);
  // A detached signature of crypto_sign_BYTES (64) bytes, 128 hex characters once encoded.
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       secret.data());
  return to_hex(sig);
}

// value() throws when hashing fails, so a caller never gets an empty digest.
std::string sha256_of(const std::string& bytes) { return sha256_hex(bytes).value(); }

ToolRun run_tool(const std::filesystem::path& exe, const std::vector<std::string>& args) {
  auto child = process::ChildProcess::spawn(exe, args);
  // Spawn and wait failures come back as code -1 with the cause in err, so callers treat them like
  // a failed run.
  if (!child) return {-1, {}, child.error().to_string()};
  auto done = process::run_to_end(*child);
  if (!done) return {-1, {}, done.error().to_string()};
  // A child that did not exit normally reports -1 whatever its status code.
  const bool exited = done->status.kind == process::ExitStatus::Kind::exited;
  return {exited ? static_cast<int>(done->status.code) : -1, std::move(done->out), std::move(done->err)};
}

SignedPackage release_tool_package(const std::filesystem::path& release_exe, const std::filesystem::path& folder,
                                   const std::filesystem::path& zip, const std::string& version,
                                   const std::string& platform, const std::filesystem::path& key_file) {
  const ToolRun pack =
      run_tool(release_exe, {"pack", "--version", version, "--platform", platform, folder.string(), zip.string()});
  SignedPackage failed;
  if (pack.code != 0) {
    failed.error = "pack: " + pack.err;
    return failed;
  }
  const ToolRun sign = run_tool(release_exe, {"sign", zip.string(), "--key", key_file.string()});
  if (sign.code != 0) {
    failed.error = "sign: " + sign.err;
    return failed;
  }
  // sign must print a JSON object; missing keys leave sha256 or sig empty.
  auto described = json::parse(sign.out);
  if (!described || !described->is_object()) {
    failed.error = "sign printed " + sign.out;
    return failed;
  }
  // The zip is read back after signing, so bytes are exactly what the tool packed.
  std::ifstream in(zip, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return {bytes.str(), described->value("sha256", ""), described->value("sig", ""), ""};
}

}  // namespace qor::agent::update_testing
