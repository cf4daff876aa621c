#include "shell/QtTranslation.h"
#include "ui/App.h"
#include "ui/QtUserDialogs.h"
#include "ui/UiFonts.h"

#include <QApplication>

#include <exception>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Qt's own dialogs and buttons in Japanese; without the file they stay English.
    kelvora::install_qt_translation(kelvora::qt_translation_folders(QCoreApplication::applicationDirPath()));
    // Every window, the dialogs before the main window included, in a face with Japanese glyphs.
    QApplication::setFont(kelvora::ui_font());
    // Dialogs come and go while the main window is hidden (start-up, lock); only the main
    // window's end ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    kelvora::QtUserDialogs dialogs;
    kelvora::App* app = nullptr;
    try {
        app = kelvora::App::create(dialogs);
    } catch (const std::exception& e) {
        // Building the window failed after the data was prepared: end quietly; the next start
        // offers to recover the local data left behind.
        qWarning("start-up failed: %s", e.what());
    }
    if (!app) return 0;
    QObject::connect(app, &QObject::destroyed, &application, &QCoreApplication::quit);
    return application.exec();
}
