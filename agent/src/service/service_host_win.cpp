// Service mode on Windows: the Service Control Manager protocol.
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "service/hosts.h"
#include "service/log.h"
#include "service/logging_setup.h"
#include "service/service_main.h"
#include "service/win_error.h"

namespace qor::agent {

namespace {

constexpr log::Logger kLog{"qor_agent::service"};
constexpr wchar_t kServiceName[] = L"qor-agent";

// The SCM's callbacks carry no context of ours until the handler is registered, so the
// loop to run reaches the service main through these.
const AgentLoop* g_loop = nullptr;
SERVICE_STATUS_HANDLE g_status = nullptr;

// The service-specific code of every failed stop; the reason is in the log.
constexpr DWORD kServiceFailedCode = 1;

// The signal the controls trigger, only while the registration lives: the manager may
// still deliver a control after the service main has let go of its signal.
std::mutex g_control_mu;
ShutdownSignal* g_control_target = nullptr;

// Set once the service main has returned. StartServiceCtrlDispatcherW returns as soon as
// the service reports STOPPED, while the service's thread still unwinds (its last log
// lines, the log flush, dropping the control registration); were main to return then,
// the process's static objects would be destroyed under that thread's feet (under Wine
// the agent crashed at stop now and then).
HANDLE g_entry_done = nullptr;
constexpr DWORD kEntryUnwindLimitMs = 10000;

DWORD WINAPI control_handler(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      kLog.info("service: stop/shutdown control received");
      std::lock_guard lock(g_control_mu);
      if (g_control_target != nullptr) g_control_target->trigger();
      return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void report(ServicePhase phase) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwWin32ExitCode = NO_ERROR;
  switch (phase) {
    case ServicePhase::StartPending:
      status.dwCurrentState = SERVICE_START_PENDING;
      status.dwWaitHint = 10000;
      break;
    case ServicePhase::Running:
      status.dwCurrentState = SERVICE_RUNNING;
      status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
      break;
    case ServicePhase::Stopped:
      status.dwCurrentState = SERVICE_STOPPED;
      break;
    case ServicePhase::Failed:
      // A stop with a non-zero exit code is what lets the manager's recovery actions run.
      status.dwCurrentState = SERVICE_STOPPED;
      status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      status.dwServiceSpecificExitCode = kServiceFailedCode;
      break;
  }
  SetServiceStatus(g_status, &status);
}

Result<ControlRegistration> register_control(ShutdownSignal& shutdown, asio::io_context&) {
  {
    std::lock_guard lock(g_control_mu);
    g_control_target = &shutdown;
  }
  ControlRegistration registration(nullptr, [](void*) {
    std::lock_guard lock(g_control_mu);
    g_control_target = nullptr;
  });
  g_status = RegisterServiceCtrlHandlerExW(kServiceName, control_handler, nullptr);
  if (g_status == nullptr) return Error(last_win_error()).context("RegisterServiceCtrlHandlerExW");
  return registration;
}

void WINAPI service_entry(DWORD, LPWSTR*) {
  ServiceHooks hooks;
  hooks.register_control = register_control;
  hooks.report = report;
  (void)service_main(*g_loop, hooks);
  log::shutdown();
  SetEvent(g_entry_done);
}

}  // namespace

int run_service(const AgentLoop& loop) {
  g_loop = &loop;
  wchar_t name[sizeof kServiceName / sizeof kServiceName[0]];
  wcscpy(name, kServiceName);
  SERVICE_TABLE_ENTRYW table[] = {{name, service_entry}, {nullptr, nullptr}};
  g_entry_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_entry_done == nullptr) {
    std::fprintf(stderr, "service failed: CreateEventW: %s\n", last_win_error().c_str());
    return 1;
  }
  if (!StartServiceCtrlDispatcherW(table)) {
    std::fprintf(stderr, "service failed: StartServiceCtrlDispatcherW: %s\n",
                 last_win_error().c_str());
    return 1;
  }
  // The SCM already holds the exit code (service-specific after a failure); the process
  // ends once the service's thread is done with our objects.
  WaitForSingleObject(g_entry_done, kEntryUnwindLimitMs);
  return 0;
}

void announce_ready() {}

}  // namespace qor::agent
