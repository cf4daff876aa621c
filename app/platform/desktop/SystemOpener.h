#pragma once

#include <QString>

#include <memory>

namespace kelvora {

// Opening a file or folder with what the system associates with it, as a double click in the
// file manager would: a picture with the picture viewer, a folder with the file manager. Windows
// has its shell behind this; elsewhere the desktop's default handlers serve.
class SystemOpener {
  public:
    virtual ~SystemOpener() = default;

    // Hands `path` to the system without waiting for what it starts. Throws AppError with the
    // system's reason when nothing could be started.
    virtual void open_path(const QString& path) = 0;
};

// This system's opener.
std::unique_ptr<SystemOpener> system_opener();

}  // namespace kelvora
