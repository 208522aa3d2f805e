#include <windows.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

#include "child_process.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::process {
namespace {

using win::UniqueHandle;

// "{system message} (0x{code})": the code in hexadecimal, as Windows documents it.
std::string os_error_text(DWORD code) {
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "0x%08lx", static_cast<unsigned long>(code));
  std::string message = win::system_message(code);
  return message.empty() ? std::string(hex.data()) : message + " (" + hex.data() + ")";
}

Error last_error(const std::string& call) {
  return Error(call + " failed: " + os_error_text(::GetLastError()));
}

// Quotes one argument so the child's CommandLineToArgvW / CRT parser reads it back
// unchanged: backslashes are literal except before a quote, where they are doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

struct PipePair {
  UniqueHandle read;
  UniqueHandle write;
};

// The write end is inheritable (the child writes to it), the read end stays ours.
Result<PipePair> make_pipe() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return last_error("CreatePipe");
  PipePair pair{UniqueHandle(r), UniqueHandle(w)};
  if (!::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0)) {
    return last_error("SetHandleInformation");
  }
  return pair;
}

bool inheritable(HANDLE h) {
  DWORD flags = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetHandleInformation(h, &flags) &&
         (flags & HANDLE_FLAG_INHERIT) != 0;
}

// Restricts what the child inherits to exactly `handles`, so a child spawned by another
// thread at the same moment cannot pick up our pipe ends and hold them open.
class InheritList {
 public:
  Status init(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return last_error("InitializeProcThreadAttributeList");
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error("UpdateProcThreadAttribute");
    }
    return {};
  }
  ~InheritList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A UTF-16 environment block: "NAME=value" strings, each ended by a NUL, and one more
// NUL at the end.
Result<std::wstring> environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const auto& entry : entries) {
    auto wide = win::to_wide_checked(entry);
    if (!wide) return std::move(wide).error().context("environment entry");
    block += *wide;
    block += L'\0';
  }
  // An empty block still needs its two terminating NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// What CreateProcessW reads: the quoted command line, and the environment block when one
// is given (empty otherwise: the child inherits ours).
struct LaunchText {
  std::wstring line;
  std::wstring env_block;
};

Result<LaunchText> launch_text(const std::filesystem::path& exe, const std::vector<std::string>& args,
                               const std::optional<std::vector<std::string>>& environment) {
  LaunchText text;
  append_quoted(text.line, exe.wstring());
  for (const auto& a : args) {
    auto wide = win::to_wide_checked(a);
    if (!wide) return std::move(wide).error();
    text.line += L' ';
    append_quoted(text.line, *wide);
  }
  if (environment) {
    auto block = environment_block(*environment);
    if (!block) return std::move(block).error();
    text.env_block = std::move(*block);
  }
  return text;
}

// An inheritable copy of one of our handles, for a child's standard stream.
Result<UniqueHandle> inheritable_copy(HANDLE source) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return last_error("DuplicateHandle");
  }
  return UniqueHandle(copy);
}

// A primary token for a child that must not hold our rights: our own token with every
// privilege removed but change-notify, the Administrators group usable only to deny, and
// low integrity, so it can write to no object of ours that is not explicitly opened for
// it. A restricted copy of the caller's own token needs no assign-primary privilege.
Result<UniqueHandle> restricted_primary_token() {
  HANDLE own = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own)) {
    return last_error("OpenProcessToken");
  }
  UniqueHandle own_token(own);
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &admins)) {
    return last_error("AllocateAndInitializeSid");
  }
  SID_AND_ATTRIBUTES deny_only{admins, 0};
  HANDLE restricted = nullptr;
  const BOOL made = ::CreateRestrictedToken(own_token.get(), DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0, nullptr, 0,
                                            nullptr, &restricted);
  ::FreeSid(admins);
  if (!made) return last_error("CreateRestrictedToken");
  UniqueHandle token(restricted);
  SID_IDENTIFIER_AUTHORITY label_authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
  PSID low = nullptr;
  if (!::AllocateAndInitializeSid(&label_authority, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &low)) {
    return last_error("AllocateAndInitializeSid");
  }
  TOKEN_MANDATORY_LABEL label{};
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  label.Label.Sid = low;
  const BOOL lowered = ::SetTokenInformation(token.get(), TokenIntegrityLevel, &label,
                                             sizeof label + ::GetLengthSid(low));
  ::FreeSid(low);
  if (!lowered) return last_error("SetTokenInformation(TokenIntegrityLevel)");
  return token;
}

// A job object whose closing ends every process in it.
Result<UniqueHandle> make_kill_on_close_job() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return last_error("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info,
                                 sizeof info)) {
    return last_error("SetInformationJobObject");
  }
  return job;
}

// Puts the (still suspended) process `pid` in a new kill-on-close job.
Result<UniqueHandle> bind_to_new_job(DWORD pid) {
  auto job = make_kill_on_close_job();
  if (!job) return std::move(job).error();
  UniqueHandle proc(::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid));
  if (!proc.valid()) return last_error("OpenProcess(" + std::to_string(pid) + ")");
  if (!::AssignProcessToJobObject(job->get(), proc.get())) {
    return last_error("AssignProcessToJobObject");
  }
  return std::move(*job);
}

}  // namespace

struct PipeReader::Impl {
  UniqueHandle handle;
};

PipeReader::PipeReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  DWORD want = size > 0xffffffffu ? 0xffffffffu : static_cast<DWORD>(size);
  if (::ReadFile(impl_->handle.get(), buffer, want, &got, nullptr)) return std::size_t{got};
  // Every writer closed the pipe: that is the end of the stream, not a failure.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return last_error("ReadFile");
}

struct ChildProcess::Impl {
  UniqueHandle process;
  UniqueHandle job;  // kill-on-close; closing it ends the child and its descendants
  Status job_status;  // the outcome of binding to the job at spawn
  DWORD pid = 0;
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;
  // terminate() may come from another thread while one waits.
  std::mutex status_mu;
  std::optional<ExitStatus> status;

  Result<std::optional<ExitStatus>> wait_ms(DWORD ms) {
    {
      std::lock_guard lock(status_mu);
      if (status) return status;
    }
    DWORD r = ::WaitForSingleObject(process.get(), ms);
    if (r == WAIT_TIMEOUT) return std::optional<ExitStatus>{};
    if (r != WAIT_OBJECT_0) return last_error("WaitForSingleObject");
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return last_error("GetExitCodeProcess");
    std::lock_guard lock(status_mu);
    status = ExitStatus{ExitStatus::Kind::exited, static_cast<std::int64_t>(code)};
    return status;
  }

  Status terminate() {
    std::lock_guard lock(status_mu);
    if (status) return {};
    if (::TerminateProcess(process.get(), 1)) return {};
    DWORD e = ::GetLastError();
    // Access is denied once the process has already ended: nothing left to do.
    if (e == ERROR_ACCESS_DENIED && ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
      return {};
    }
    return Error("TerminateProcess failed: " + os_error_text(e));
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  (void)impl_->terminate();
  (void)impl_->wait_ms(INFINITE);
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& exe,
                                         const std::vector<std::string>& args,
                                         const SpawnOptions& options) {
  auto text = launch_text(exe, args, options.environment);
  if (!text) return std::move(text).error();
  std::wstring& line = text->line;
  std::wstring& env_block = text->env_block;
  auto out = make_pipe();
  if (!out) return std::move(out).error().context("create stdout pipe");
  auto err = make_pipe();
  if (!err) return std::move(err).error().context("create stderr pipe");

  // A file of ours as standard output replaces the pipe's write end.
  if (options.standard_output) {
    auto file = inheritable_copy(reinterpret_cast<HANDLE>(*options.standard_output));
    if (!file) return std::move(file).error().context("pass the standard output file");
    out->write = std::move(*file);
  }
  std::optional<UniqueHandle> token;
  if (options.restricted_token) {
    auto made = restricted_primary_token();
    if (!made) return std::move(made).error().context("restrict the child's token");
    token.emplace(std::move(*made));
  }

  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  std::vector<HANDLE> inherit{out->write.get(), err->write.get()};
  if (inheritable(in)) inherit.push_back(in);
  InheritList list;
  if (auto st = list.init(inherit); !st) return std::move(st).error();

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out->write.get();
  si.StartupInfo.hStdError = err->write.get();
  si.lpAttributeList = list.get();
  PROCESS_INFORMATION pi{};
  // No console window: the client is a GUI program and the agent a service, and neither
  // should flash a console for a child whose output it reads through pipes. A child
  // meant for a job starts suspended, so it runs its first instruction inside the job.
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
  if (options.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
  if (options.kill_on_close_job) flags |= CREATE_SUSPENDED;
  void* environment = options.environment ? env_block.data() : nullptr;
  if (token) {
    if (!::CreateProcessAsUserW(token->get(), exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment,
                                nullptr, &si.StartupInfo, &pi)) {
      return last_error("CreateProcessAsUserW");
    }
  } else if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment, nullptr,
                               &si.StartupInfo, &pi)) {
    return last_error("CreateProcessW");
  }
  UniqueHandle thread(pi.hThread);
  auto impl = std::make_unique<Impl>();
  impl->process = UniqueHandle(pi.hProcess);
  impl->pid = ::GetProcessId(pi.hProcess);
  // Our copies of the write ends must go, or the readers never see the end of stream.
  out->write.reset();
  err->write.reset();
  if (options.kill_on_close_job) {
    auto job = bind_to_new_job(impl->pid);
    if (job) {
      impl->job = std::move(*job);
    } else {
      impl->job_status = std::move(job).error();
    }
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      Error resume = last_error("ResumeThread");
      ChildProcess failed(std::move(impl));  // terminated and waited for on scope exit
      return resume;
    }
  }
  if (!options.standard_output) {
    impl->out.emplace(std::make_unique<PipeReader::Impl>(PipeReader::Impl{std::move(out->read)}));
  }
  impl->err.emplace(std::make_unique<PipeReader::Impl>(PipeReader::Impl{std::move(err->read)}));
  return ChildProcess(std::move(impl));
}

std::optional<int> ChildProcess::pid() const {
  std::lock_guard lock(impl_->status_mu);
  if (impl_->status) return std::nullopt;
  return static_cast<int>(impl_->pid);
}

std::optional<PipeReader> ChildProcess::take_stdout() { return std::exchange(impl_->out, {}); }
std::optional<PipeReader> ChildProcess::take_stderr() { return std::exchange(impl_->err, {}); }

Status ChildProcess::job_status() const { return impl_->job_status; }

Result<std::optional<ExitStatus>> ChildProcess::try_wait() { return impl_->wait_ms(0); }

Result<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::nanoseconds limit) {
  // Rounded up: the wait counts whole milliseconds and must not end before the limit.
  auto ms = limit.count() < 0 ? 0 : std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  // INFINITE is 0xFFFFFFFF; stay one below it so a long limit is still a limit.
  DWORD capped = ms >= 0xfffffffe ? 0xfffffffe : static_cast<DWORD>(ms);
  return impl_->wait_ms(capped);
}

Result<ExitStatus> ChildProcess::wait() {
  auto r = impl_->wait_ms(INFINITE);
  if (!r) return std::move(r).error();
  return **r;
}

Status ChildProcess::terminate() { return impl_->terminate(); }
Status ChildProcess::kill() {
  // The job reaches whatever the child started, as the group does on Linux.
  if (impl_->job.valid() && !::TerminateJobObject(impl_->job.get(), 1)) return last_error("TerminateJobObject");
  return impl_->terminate();
}

int current_process_id() { return static_cast<int>(::GetCurrentProcessId()); }

Result<std::filesystem::path> current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_error("GetModuleFileNameW");
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> env_path(const char* name) {
  auto wide_name = win::to_wide_checked(name);
  if (!wide_name) return std::nullopt;
  DWORD n = ::GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::wstring value(n, L'\0');
  DWORD got = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), n);
  if (got == 0 || got >= n) return std::nullopt;
  value.resize(got);
  return std::filesystem::path(value);
}

Result<int> spawn_detached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const DetachedOptions& options) {
  auto text = launch_text(exe, args, options.environment);
  if (!text) return std::move(text).error();
  std::wstring& line = text->line;
  std::wstring& env_block = text->env_block;
  // No console and no standard handles: a detached process gets none unless given some.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  if (options.breakaway_from_job) flags |= CREATE_BREAKAWAY_FROM_JOB;
  if (options.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
  const std::wstring dir = options.working_dir.wstring();
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                        options.environment ? env_block.data() : nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    return last_error("CreateProcessW");
  }
  UniqueHandle process(pi.hProcess);
  UniqueHandle thread(pi.hThread);
  return static_cast<int>(pi.dwProcessId);
}

}  // namespace qor::process
