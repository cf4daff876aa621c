#pragma once

#include <QStringList>

#include <chrono>

namespace kelvora {
class DesktopShell;
}

namespace kelvora::installer {

struct InstallerContext;
class InstallerResources;

// True when "--uninstall" is among the arguments after the program's name.
bool wants_uninstall(const QStringList& arguments);

// Install mode: asks whether to install and, on yes, installs.
void run_install_mode(InstallerContext& context, InstallerResources& resources);

// Copies the program folder into the install folder, the installer beside it as the uninstaller,
// registers the uninstall entry, makes the shortcuts and offers to start the program. Every
// outcome is told through the dialogs.
void do_install(InstallerContext& context, InstallerResources& resources);

// Waits while an earlier uninstaller's cleanup script is still in the temporary folder, at most
// `longest`: the script removes the whole install folder once the uninstaller has ended, which
// takes it two seconds and, while the uninstaller is slow to end, up to ten more.
void wait_for_previous_uninstall_cleanup(const DesktopShell& shell,
                                         std::chrono::milliseconds longest = std::chrono::seconds(15));

}  // namespace kelvora::installer
