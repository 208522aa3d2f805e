// GoogleTest's main for the Windows test programs. Each run gets folders of its own for
// the variables the code under test reads (LOCALAPPDATA, APPDATA, PROGRAMDATA), so the
// tests never write into the Wine prefix's or a real user's folders; or, with the child
// flag, the program is the small child the process tests start.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "child_modes.h"
#include "child_process.h"

namespace qor::win_test {

namespace fs = std::filesystem;

std::vector<std::string> child_args(const std::string& mode, const std::vector<std::string>& args) {
  std::vector<std::string> all{kChildFlag, mode};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

fs::path self_path() {
  auto path = process::current_executable();
  if (!path) {
    ADD_FAILURE() << path.error().to_string();
    return {};
  }
  return *path;
}

std::optional<int> run_child_mode(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != kChildFlag) return std::nullopt;
  const std::string mode = argv[2];
  // Bytes as written: the C runtime's text mode would turn "\n" into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (mode == "print-args") {
    for (int i = 3; i < argc; ++i) std::cout << argv[i] << '\n';
    return 0;
  }
  if (mode == "print-env" && argc > 3) {
    const char* value = std::getenv(argv[3]);
    std::cout << (value != nullptr ? value : "<unset>");
    return 0;
  }
  if (mode == "stderr" && argc > 3) {
    std::cerr << argv[3];
    return 0;
  }
  if (mode == "exit" && argc > 3) return std::atoi(argv[3]);
  if (mode == "sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == "spawn-sleeper") {
    auto child = process::spawn_detached(self_path(), child_args("sleep"));
    if (!child) {
      std::cerr << child.error().to_string();
      return 2;
    }
    std::cout << *child << std::endl;
    Sleep(INFINITE);
    return 0;
  }
  std::cerr << "unknown child mode " << mode;
  return 2;
}

namespace {

// A fresh folder below the system's temporary folder, holding one folder per variable.
class OwnFolders {
 public:
  OwnFolders() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    root_ = fs::path(temp) / ("qor-win-test-" + std::to_string(GetCurrentProcessId()));
    std::error_code ec;
    fs::remove_all(root_, ec);
    for (const wchar_t* name : {L"LOCALAPPDATA", L"APPDATA", L"PROGRAMDATA"}) {
      const fs::path dir = root_ / name;
      fs::create_directories(dir, ec);
      SetEnvironmentVariableW(name, dir.c_str());
      _wputenv_s(name, dir.c_str());
    }
  }
  ~OwnFolders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  OwnFolders(const OwnFolders&) = delete;
  OwnFolders& operator=(const OwnFolders&) = delete;

 private:
  fs::path root_;
};

}  // namespace

}  // namespace qor::win_test

int main(int argc, char** argv) {
  if (auto code = qor::win_test::run_child_mode(argc, argv)) return *code;
  const qor::win_test::OwnFolders folders;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
