// Where the API announces releases, relative to the API base address: the latest
// release of this client's operating system, and the stream that pushes each new one.
#pragma once

#include <QtCore/QString>

namespace qor::updates {

QString latestUpdatePath();  // "/client/updates/<platform>/latest"
QString updateStreamPath();  // "/client/updates/<platform>/stream"

// The "error" of the latest-release answer (404) while nothing is published: an answer
// meaning "no release", unlike a 404 of a path the service does not know.
inline constexpr char kNoReleaseError[] = "no_release";

}  // namespace qor::updates
