// The test programs double as the child the process tests start: run with kChildFlag
// first, a program does one small thing and exits, instead of running tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qor::win_test {

inline constexpr const char* kChildFlag = "--qor-child";

// The arguments that make this program the child doing `mode` with `args`:
//   print-args A B ...  each argument on a line of its own on standard output
//   print-env NAME      the variable's value, or "<unset>", on standard output
//   stderr TEXT         TEXT on standard error
//   exit CODE           exits with CODE
//   sleep               sleeps until ended
//   spawn-sleeper       starts a "sleep" child of its own (no job), prints its pid, sleeps
std::vector<std::string> child_args(const std::string& mode, const std::vector<std::string>& args = {});

// This program, for starting it as a child.
std::filesystem::path self_path();

// When argv asks for a child mode, runs it and returns its exit code.
std::optional<int> run_child_mode(int argc, char** argv);

}  // namespace qor::win_test
