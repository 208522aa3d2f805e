// An in-memory SecureStorage whose writes can be told to fail or to read back wrong,
// for the verified-write and migration paths that a real store rarely shows.
#pragma once

#include <map>
#include <string>

#include "core/storage/secure_storage.h"

namespace qor::storage::test {

class FakeSecureStorage final : public SecureStorage {
 public:
  Result<std::optional<std::string>> read(std::string_view key) override {
    ++reads;
    if (failReads) return Error("read refused");
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status write(std::string_view key, std::string_view value) override {
    ++writes;
    if (failWritesWith) return Error(*failWritesWith);
    values[std::string(key)] = readBackWrong ? std::string(value) + "-lost" : std::string(value);
    return {};
  }
  Status remove(std::string_view key) override {
    values.erase(std::string(key));
    return {};
  }

  std::map<std::string, std::string> values;
  std::optional<std::string> failWritesWith;
  bool readBackWrong = false;
  bool failReads = false;
  int reads = 0;
  int writes = 0;
};

}  // namespace qor::storage::test
