#pragma once

#include "platform/desktop/SystemOpener.h"

namespace kelvora {

// Desktop default handlers through QDesktopServices (xdg-open and the portals). Needs a
// QGuiApplication.
class LinuxSystemOpener : public SystemOpener {
  public:
    void open_path(const QString& path) override;
};

}  // namespace kelvora
