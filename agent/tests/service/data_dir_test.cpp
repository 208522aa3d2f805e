// Where the data folder is: PROGRAMDATA decides when it holds text, the platform's
// default otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "service/paths.h"

namespace qor::agent {
namespace {

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("PROGRAMDATA")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("PROGRAMDATA", saved_->c_str(), 1);
    } else {
      ::unsetenv("PROGRAMDATA");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(DataDirTest, ProgramDataDecidesOnlyWhenItHoldsText) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"set", "/srv/data", "/srv/data/QOR"},
      {"unset", std::nullopt, "/var/lib/qor"},
      {"empty", "", "/var/lib/qor"},
      {"not UTF-8", "/srv/\xff\xfe", "/var/lib/qor"},
      {"UTF-8 beyond ASCII", "/srv/\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5",
       "/srv/\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5/QOR"},
  };
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv("PROGRAMDATA", c.value->c_str(), 1);
    } else {
      ::unsetenv("PROGRAMDATA");
    }
    EXPECT_EQ(data_dir(), c.expected) << c.name;
    EXPECT_EQ(log_dir(data_dir()), c.expected / "logs") << c.name;
  }
}

}  // namespace
}  // namespace qor::agent
