#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kelvora::installer {

// Where the installer's resources (the program folder to install) are found at run time.
class InstallerResources {
  public:
    // `program`: the installer's own program file.
    explicit InstallerResources(QString program);
    // Resources already available in a folder (tests, or an unpacked installer).
    static InstallerResources in_folder(const QString& folder);

    // `name` in the resource folder: the resources the program carries, extracted to a private
    // temporary folder on first use and removed with this object; else the program's own folder.
    // Throws AppError when carried resources cannot be extracted.
    QString resource_path(const QString& name);

  private:
    QString program_;
    std::optional<QString> root_;
    std::unique_ptr<QTemporaryDir> extracted_;
};

}  // namespace kelvora::installer
