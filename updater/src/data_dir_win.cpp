/*
 * Uses the QOR folder under PROGRAMDATA, with C:\ProgramData when env_path gives nothing.
 */
#include "child_process.h"
#include "data_dir.h"

namespace qor::updater {

std::filesystem::path data_dir() {
  const auto base = process::env_path("PROGRAMDATA").value_or(std::filesystem::path(L"C:\\ProgramData"));
  return base / L"QOR";
}

}  // namespace qor::updater
