// Starting the staged updater so that it survives the stop of this service: the updater
// stops the service, and with it everything the service's job (Windows) or control group
// (Linux under systemd) holds.
#pragma once

#include <filesystem>
#include <optional>

#include "error.h"
#include "update/install_names.h"

namespace qor::agent::update {

// The platform's start outside the service's group: with CREATE_BREAKAWAY_FROM_JOB on
// Windows; a transient systemd unit on Linux when the agent runs as a systemd service.
// nullopt when there is no such group to leave (Linux outside systemd).
std::optional<Status> start_outside_service_group(const std::filesystem::path& updater,
                                                  const std::filesystem::path& breadcrumb);

// The plain detached start: a session or process group of its own, standard streams on
// nothing, the system's temporary folder as its current folder.
Status start_detached(const std::filesystem::path& updater, const std::filesystem::path& breadcrumb);

// Starts `updater` with the one argument `breadcrumb`, never waiting for it: first out of
// the service's group; when that fails, WARN "spawn updater with breakaway failed:
// {error}; retrying without" and the plain start. A second failure is
// "spawn {kUpdaterName}".
Status spawn_updater(const std::filesystem::path& updater, const std::filesystem::path& breadcrumb);

}  // namespace qor::agent::update
