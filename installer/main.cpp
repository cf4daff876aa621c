// The installer: installs the application for the current user, or, started with "--uninstall"
// (as the copy beside the installation), uninstalls it.
#include "InstallerContext.h"
#include "InstallerResources.h"
#include "Installation.h"
#include "QtInstallerDialogs.h"
#include "Uninstallation.h"
#include "platform/desktop/DesktopShell.h"
#include "platform/desktop/UserRegistry.h"
#include "shell/QtTranslation.h"
#include "ui/UiFonts.h"

#include <QApplication>
#include <QWidget>

using namespace kelvora;
using namespace kelvora::installer;

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    install_qt_translation(qt_translation_folders(QCoreApplication::applicationDirPath()));
    QApplication::setFont(ui_font());
    // Dialogs come and go while the root window is hidden; the program ends when its mode ends.
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget root;
    QtInstallerDialogs dialogs(&root);
    const std::unique_ptr<UserRegistry> registry = system_user_registry();
    const std::unique_ptr<DesktopShell> shell = system_desktop_shell();
    InstallerContext context{dialogs, *registry, *shell, QCoreApplication::applicationFilePath()};

    if (wants_uninstall(QCoreApplication::arguments())) {
        prepare_uninstall_root(root);
        do_uninstall(context);
    } else {
        root.hide();
        InstallerResources resources(context.program_path);
        run_install_mode(context, resources);
    }
    root.close();
    return 0;
}
