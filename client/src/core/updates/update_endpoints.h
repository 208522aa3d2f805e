// Where the API announces releases, relative to the API base address: the latest
// release of this client's operating system, and the stream that pushes each new one.
#pragma once

#include <QtCore/QString>

namespace qor::updates {

QString latestUpdatePath();  // "/client/updates/<platform>/latest"
QString updateStreamPath();  // "/client/updates/<platform>/stream"

}  // namespace qor::updates
