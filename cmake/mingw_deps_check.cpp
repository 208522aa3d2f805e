// Built only in the Windows cross build: one call into each of libsodium, libzip and zlib,
// so their static mingw libraries are proven to link with the project's flags.
#include <sodium.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstdio>

int main() {
  if (sodium_init() < 0) return 1;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_keypair(pk.data(), sk.data());
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  const unsigned char message[] = "qor";
  crypto_sign_detached(sig.data(), nullptr, message, sizeof message, sk.data());
  const bool verified =
      crypto_sign_verify_detached(sig.data(), message, sizeof message, pk.data()) == 0;

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
  if (archive) {
    zip_discard(archive);
  } else if (source) {
    zip_source_free(source);
  }
  zip_error_fini(&error);

  std::printf("sodium %s, zlib %s, libzip %s, verified %d\n", sodium_version_string(),
              zlibVersion(), zip_libzip_version(), verified ? 1 : 0);
  return verified ? 0 : 1;
}
