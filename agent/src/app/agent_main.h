#pragma once

#include "update/update_settings.h"

namespace qor::agent {

// Parses the command line and runs the agent in the mode it asks for; the exit code.
// The update settings are the build's unless a test program passes its own.
int agent_main(int argc, char** argv, const update::UpdateSettings& update = update::UpdateSettings::built_in());

}  // namespace qor::agent
