// Application icons for the split-tunnel picker on Linux, where desktop entries name an
// icon by theme name or file: the file is looked up in the hicolor theme and the pixmaps
// folders of the XDG data folders and scaled to a small PNG. Image reading is safe off
// the event loop, which is where the installed-application scan runs.
#pragma once

#include "core/vpn/installed_apps.h"

namespace qor::app {

class AppIconFiles : public vpn::AppIconRenderer {
 public:
  std::optional<QByteArray> renderPng(const std::string& icon) const override;
};

}  // namespace qor::app
