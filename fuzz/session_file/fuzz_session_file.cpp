// The session store reading its protected file: whatever the file holds (another process
// of ours may have written it, or the disk may have cut it short), the store loads the
// session and reads single tokens from it.
//
// Promise checked: no content crashes, leaks or hangs the store.
#include <unistd.h>

#include <QtCore/QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/storage/secure_storage.h"
#include "core/storage/session_store.h"

namespace {

namespace fs = std::filesystem;
using namespace qor;

const fs::path& session_file() {
  static const fs::path file = [] {
    fs::path folder = fs::temp_directory_path() / ("qor-fuzz-session-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder / "secure_storage.json";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The store's tasks run on the Qt event loop.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(session_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  storage::SessionStore store(std::make_shared<storage::FileSecureStorage>(session_file()), nullptr);
  (void)async::waitFor(store.load());
  (void)async::waitFor(store.readToken());
  (void)async::waitFor(store.readAccountRefresh());
  return 0;
}
