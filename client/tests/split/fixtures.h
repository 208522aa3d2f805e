// Reads a checked-in fixture of this test folder.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "core/vpn/vpn_json.h"

namespace qor::vpn::testing_fixtures {

inline std::string fixtureText(const std::string& name) {
  std::ifstream in(std::string(SPLIT_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline Json fixtureJson(const std::string& name) { return Json::parse(fixtureText(name)); }

}  // namespace qor::vpn::testing_fixtures
