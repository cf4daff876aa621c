// The real start-up of the application, ending as soon as the main window has been shown, so
// that the whole process can be timed: /usr/bin/time -v xvfb-run -a build-release/bench/startup_probe
// A fresh installation is answered without a person: the general template, no start-up password.
// Run it twice to time both the first run and a later one.
#include "ui/App.h"
#include "ui/QtUserDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

class ProbeDialogs : public kelvora::QtUserDialogs {
  public:
    std::optional<QString> choose_business_template(const QString&, bool, QWidget*) override {
        return QStringLiteral("general");
    }
    kelvora::PasswordModeChoice choose_password_mode(const QString&, QWidget*) override {
        return kelvora::PasswordModeChoice::WithoutPassword;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer timer;
    timer.start();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ProbeDialogs dialogs;
    kelvora::App* app = kelvora::App::create(dialogs);
    if (!app) return 1;
    QObject::connect(app, &QObject::destroyed, &application, &QCoreApplication::quit);
    // Once the event loop has painted the window, report and close through the normal sequence.
    QTimer::singleShot(0, app, [&] {
        std::printf("window shown after %lld ms\n", static_cast<long long>(timer.elapsed()));
        app->close();
    });
    return application.exec();
}
