#include "update/install_names.h"

namespace qor::agent::update {

const char* const kUpdaterName = "qor-updater.exe";
const char* const kClientName = "qor_client.exe";

}  // namespace qor::agent::update
