#include "app/termination.h"

namespace qor::app {

// A GUI process on Windows ends through its window and the session's end message,
// which the app hears as the window closing and commitDataRequest.
void onTerminationRequest(std::function<void()>) {}

}  // namespace qor::app
