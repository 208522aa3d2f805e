// The Linux relaunch with its view of logind given, so tests can play a console session.
#pragma once

#include <memory>

#include "login_sessions.h"
#include "relaunch.h"

namespace qor::updater {

// `source` null: logind does not run, so nobody can be found at the console.
std::unique_ptr<Relauncher> make_console_user_relauncher(std::shared_ptr<login::LoginSessionSource> source);

}  // namespace qor::updater
