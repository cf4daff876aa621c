#pragma once

#include "platform/desktop/SystemOpener.h"

namespace kelvora {

// The shell's default verb (ShellExecuteExW), as Explorer's double click.
class WindowsSystemOpener : public SystemOpener {
  public:
    void open_path(const QString& path) override;
};

}  // namespace kelvora
