#include "response_stream.h"

namespace qor::devservice {

std::string frameStreamHead(const HttpResponse& response, std::string_view date) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reasonPhrase(response.status);
  out += "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Date: " + std::string(date) + "\r\n";
  // Without a length the body runs until the connection closes.
  out += "Connection: close\r\n\r\n";
  return out;
}

}  // namespace qor::devservice
