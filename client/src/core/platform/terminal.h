// Whether a person is watching the output: command-line tools print for people on a
// terminal and for programs everywhere else.
#pragma once

namespace qor::client::platform {

// True when standard output is a terminal (a console on Windows), not a pipe or file.
bool standardOutputIsTerminal();

}  // namespace qor::client::platform
