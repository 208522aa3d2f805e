/*
 * Copies every argument after the program's name unchanged, and fails on the first one whose bytes
 * are not valid UTF-8, counting arguments from 1.
 */
#include "arguments.h"
#include "utf8.h"

namespace qor::updater {

Result<std::vector<std::string>> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!is_valid_utf8(arg)) return Error("argument " + std::to_string(i) + " is not valid Unicode text");
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace qor::updater
