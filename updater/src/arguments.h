// The program's arguments as UTF-8 texts. An argument that is not valid Unicode text is
// an error: a path with a replaced character would name another file.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace qor::updater {

// Without the program's own name. Windows reads the wide command line; `argv` is used
// on Linux only.
Result<std::vector<std::string>> program_arguments(int argc, char** argv);

}  // namespace qor::updater
