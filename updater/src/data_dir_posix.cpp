/*
 * Uses the QOR subfolder of PROGRAMDATA when env_path gives one, and /var/lib/qor otherwise.
 */
#include "child_process.h"
#include "data_dir.h"

namespace qor::updater {

std::filesystem::path data_dir() {
  if (auto base = process::env_path("PROGRAMDATA")) return *base / "QOR";
  return "/var/lib/qor";
}

}  // namespace qor::updater
