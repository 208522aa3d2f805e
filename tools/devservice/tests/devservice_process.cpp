/*
 * Starts the service binary as a child process whose standard output goes into a pipe, learns the
 * port from the first line the child prints, and stops the child with SIGTERM when the object is
 * destroyed. httpCall makes one blocking libcurl request and gathers the status, the lower-cased
 * headers and the body into an HttpAnswer. A port of 0 means the start failed, and the destructor
 * only signals a child that was actually spawned.
 */
#include "devservice_process.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

// The parent's environment is handed unchanged to the spawned service.
extern char** environ;

namespace qor::devservice::test {

DevServiceProcess::DevServiceProcess() {
  int fds[2];
  // If the pipe cannot be made, port_ stays 0 and ok() reports that the start failed.
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes its standard output into the pipe, which is where the port announcement is
  // read from.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(QOR_DEVSERVICE_EXE), nullptr};
  int rc = posix_spawn(&pid_, QOR_DEVSERVICE_EXE, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the write end means that if the child exits before printing a
  // full line, the read loop sees end of file instead of blocking forever.
  close(fds[1]);
  if (rc != 0) {
    // Reset because posix_spawn may leave pid_ unspecified on failure, and the destructor must not
    // signal it.
    pid_ = -1;
    close(fds[0]);
    return;
  }
  // The first line names the port; reading it blocks until the service listens.
  std::string line;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  auto colon = line.rfind(':');
  // A line without the expected prefix leaves port_ at 0, so the fixture's SetUp fails instead of
  // the tests talking to a wrong port.
  if (line.rfind("listening on http://", 0) == 0 && colon != std::string::npos) {
    port_ = std::atoi(line.c_str() + colon + 1);
  }
}

DevServiceProcess::~DevServiceProcess() {
  // pid_ is -1 when spawning failed, so there is no child to stop.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Waiting for the child to exit means it no longer holds its port, and no zombie is left once
  // the fixture ends.
  waitpid(pid_, &status, 0);
}

std::string DevServiceProcess::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

namespace {

// libcurl may hand the body over in several pieces. Appending joins them, and returning the full
// byte count tells libcurl every byte was taken.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  // Called once per header line, including the status line and the blank line at the end. Those
  // lines have no colon and are skipped. Names are lower-cased, and a repeated header keeps only
  // its last value.
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * count;
}

}  // namespace

HttpAnswer httpCall(const std::string& method, const std::string& url, const std::string& body,
                    const std::vector<std::string>& headers, long timeoutMs) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  // Without a handle the answer keeps status 0, the same as when no answer arrives.
  if (curl == nullptr) return answer;
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  // The JSON content type is added only when there is a body to describe.
  if (!body.empty()) list = curl_slist_append(list, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // A POST with an empty body still gets explicit zero-length post fields, so the request is sent
  // with an empty body.
  if (!body.empty() || method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  // The "*" setting makes libcurl bypass any proxy set in the environment, so calls go straight to
  // the loopback service.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  // On a timeout, a dropped connection or any other transfer failure the status stays 0, which is
  // how the tests detect that no answer arrived.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace qor::devservice::test
