// Linux: xdg-open opens the link, and xdg-mime tells whether a scheme has a handler.
#include "core/platform/url_opener.h"

#include "core/platform/process_runner.h"
#include "core/platform/text.h"

namespace qor::client::platform {

bool canOpenScheme(const std::string& scheme) {
  auto answer = runProcess("xdg-mime", {"query", "default", "x-scheme-handler/" + scheme});
  return answer && answer->exitCode == 0 && !trimmed(answer->out).empty();
}

bool openExternalUrl(const std::string& url) {
  auto answer = runProcess("xdg-open", {url});
  return answer && answer->exitCode == 0;
}

}  // namespace qor::client::platform
