#pragma once

#include "FileTree.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvora {
class DesktopShell;
class UserRegistry;
}  // namespace kelvora

namespace kelvora::installer {

class InstallerDialogs;

// What installing and uninstalling talk to.
struct InstallerContext {
    InstallerDialogs& dialogs;
    UserRegistry& registry;
    DesktopShell& shell;
    // The running installer's own program file.
    QString program_path;
    // Deletes the old install folder before copying: the failure's text, or nullopt. On Windows
    // it fails while the installed program runs; tests put such a failure in its place.
    std::function<std::optional<QString>(const QString&)> remove_folder = remove_tree;
};

}  // namespace kelvora::installer
