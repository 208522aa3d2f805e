// Reading a JSON file named on the command line, with errors a person can act on.
#pragma once

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include "error.h"

namespace qor::client::qorctl {

// The document with its key order kept. Errors: "cannot read PATH: REASON" or "PATH is
// not JSON (line L, column C)".
Result<nlohmann::ordered_json> readJsonFile(const QString& path);

}  // namespace qor::client::qorctl
