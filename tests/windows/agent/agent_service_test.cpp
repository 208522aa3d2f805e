// The Windows agent under the service control manager: installed as the qor-agent
// service, it reports RUNNING only once its pipe serves the console user, and stops on
// the manager's request. It runs only where no qor-agent service is installed already.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent_pipe_facts.h"
#include "child_modes.h"
#include "core/platform/agent_ipc.h"
#include "core/platform/agent_pipe.h"
#include "file_text.h"
#include "folders.h"
#include "win_handle.h"

namespace qor::agent {
namespace {

namespace fs = std::filesystem;
namespace client = qor::client::platform;
using namespace std::chrono_literals;

struct ServiceHandle {
  SC_HANDLE h = nullptr;
  ~ServiceHandle() {
    if (h != nullptr) CloseServiceHandle(h);
  }
};

// The state the service reaches within `limit`, or the last one seen.
DWORD wait_for_state(SC_HANDLE service, DWORD wanted, std::chrono::seconds limit) {
  SERVICE_STATUS status{};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (QueryServiceStatus(service, &status) && status.dwCurrentState != wanted &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  return status.dwCurrentState;
}

TEST(WinAgentService, ReportsRunningWithItsPipeServingAndStopsOnRequest) {
  ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  if (manager.h == nullptr) GTEST_SKIP() << "needs administrator rights to install a service";
  if (ServiceHandle existing{OpenServiceW(manager.h, L"qor-agent", SERVICE_QUERY_STATUS)}; existing.h != nullptr) {
    GTEST_SKIP() << "a qor-agent service is installed on this machine";
  }
  const fs::path exe =
      (win_test::self_path().parent_path() / QOR_AGENT_EXE_FROM_TESTS).lexically_normal();
  const std::wstring command = L"\"" + exe.wstring() + L"\"";
  ServiceHandle service{CreateServiceW(manager.h, L"qor-agent", L"QOR Agent (test)", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)};
  ASSERT_NE(service.h, nullptr) << "CreateServiceW: " << GetLastError();
  struct Uninstall {
    SC_HANDLE service;
    ~Uninstall() {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      wait_for_state(service, SERVICE_STOPPED, 30s);
      DeleteService(service);
    }
  } uninstall{service.h};

  const fs::path token_file = agent_pipe::token_folder(win_test::known_local_app_data()) / agent_pipe::kTokenFileName;
  std::error_code ec;
  fs::remove(token_file, ec);
  ASSERT_TRUE(StartServiceW(service.h, 0, nullptr)) << "StartServiceW: " << GetLastError();
  ASSERT_EQ(wait_for_state(service.h, SERVICE_RUNNING, 30s), static_cast<DWORD>(SERVICE_RUNNING));
  SERVICE_STATUS_PROCESS running{};
  DWORD size = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service.h, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&running),
                                   sizeof running, &size));
  win::UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, running.dwProcessId));
  ASSERT_TRUE(process.valid()) << "OpenProcess: " << GetLastError();

  // RUNNING comes after the tokens are written and the pipe accepts.
  const std::string token = test_support::read_file(token_file);
  ASSERT_FALSE(token.empty()) << "RUNNING before the console user's token was written";
  auto opened = client::openAgentPipe(agent_pipe::pipe_path());
  ASSERT_TRUE(opened.pipe) << "RUNNING without a pipe: system error " << opened.code;
  ASSERT_TRUE(client::writeAll(*opened.pipe, R"({"id":"auth","method":"auth","params":{"token":")" + token +
                                                 "\"}}\n"));
  auto answer = client::readLine(*opened.pipe);
  ASSERT_TRUE(answer) << answer.error().to_string();
  EXPECT_EQ(*answer, R"({"id":"auth","ok":true,"result":true})");
  opened.pipe.reset();

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.h, SERVICE_CONTROL_STOP, &status)) << "ControlService: " << GetLastError();
  ASSERT_EQ(wait_for_state(service.h, SERVICE_STOPPED, 30s), static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(QueryServiceStatus(service.h, &status));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(client::waitForAgentPipe(agent_pipe::pipe_path(), 0ms)) << "the pipe outlived the service";
  // The process ends cleanly after STOPPED: its main waits for the service's thread to
  // let go of the process's objects before they are destroyed.
  ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 0u) << std::hex << "exit code 0x" << code;
}

}  // namespace
}  // namespace qor::agent
