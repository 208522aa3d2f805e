#include "update/install_names.h"

namespace qor::agent::update {

const char* const kUpdaterName = "qor-updater";
const char* const kClientName = "qor_client";

}  // namespace qor::agent::update
