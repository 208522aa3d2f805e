// Test helpers: the stand-in service as a real child process on a free loopback port,
// and a small blocking HTTP client (libcurl) to talk to it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace qor::devservice::test {

class DevServiceProcess {
 public:
  DevServiceProcess();  // starts the service; check ok()
  ~DevServiceProcess();
  DevServiceProcess(const DevServiceProcess&) = delete;
  DevServiceProcess& operator=(const DevServiceProcess&) = delete;

  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

struct HttpAnswer {
  long status = 0;  // 0 when no answer arrived
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

HttpAnswer httpCall(const std::string& method, const std::string& url, const std::string& body = {},
                    const std::vector<std::string>& headers = {}, long timeoutMs = 10000);

}  // namespace qor::devservice::test
