// A certificate authority and a server certificate for one host name, made with the
// openssl program in a test's folder.
#pragma once

#include <filesystem>
#include <string>

namespace qor::agent::update_testing {

struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// Throws when openssl fails.
TestPki make_test_pki(const std::filesystem::path& dir, const std::string& host);

}  // namespace qor::agent::update_testing
