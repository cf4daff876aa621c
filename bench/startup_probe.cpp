// The real start-up of the application, ending as soon as the main window has been shown, so
// that the whole process can be timed: /usr/bin/time -v xvfb-run -a build-release/bench/startup_probe
// A fresh installation is answered without a person: the general template, no start-up password.
// Run it twice to time both the first run and a later one.
// KELVORA_BENCH_SMOKE=1: a first run in throw-away folders, its questions answered by a script; the
// program fails when any other question comes up.
#include "ui/App.h"
#include "ui/QtUserDialogs.h"

#include "BenchSmoke.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace kelvora;

namespace {

void print_error(const QString& title, const QString& text) {
    std::fprintf(stderr, "startup_probe: %s: %s\n", qPrintable(title), qPrintable(text));
}

class ProbeDialogs : public QtUserDialogs {
  public:
    std::optional<QString> choose_business_template(const QString&, bool, QWidget*) override {
        return QStringLiteral("general");
    }
    PasswordModeChoice choose_password_mode(const QString&, QWidget*) override {
        return PasswordModeChoice::WithoutPassword;
    }
    // Why a start-up failed also goes to standard error, for runs without anyone watching.
    void show_error(const QString& title, const QString& text, QWidget* parent) override {
        print_error(title, text);
        QtUserDialogs::show_error(title, text, parent);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer timer;
    timer.start();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    ProbeDialogs probe;
    test::ScriptedDialogs scripted;
    std::optional<test::TestEnvironment> folders;
    UserDialogs* dialogs = &probe;
    if (bench::smoke()) {
        folders.emplace();
        scripted.answer_business_template(QStringLiteral("general"));
        scripted.answer_password_mode(PasswordModeChoice::WithoutPassword);
        dialogs = &scripted;
    }

    App* app = App::create(*dialogs);
    const auto problems = [&] {
        for (const test::DialogEvent& e : scripted.events_of(QStringLiteral("error")))
            print_error(e.title, e.text);
        const QString unexpected = scripted.problems();
        if (!unexpected.isEmpty()) print_error(QStringLiteral("questions"), unexpected);
        return !unexpected.isEmpty() || !scripted.events_of(QStringLiteral("error")).isEmpty();
    };
    if (!app) {
        if (bench::smoke()) problems();
        std::fprintf(stderr, "startup_probe: the application did not start\n");
        return 1;
    }
    QPointer<App> window(app);
    QObject::connect(app, &QObject::destroyed, &application, &QCoreApplication::quit);
    // Once the event loop has painted the window, report and close through the normal sequence.
    QTimer::singleShot(0, app, [&] {
        std::printf("window shown after %lld ms\n", static_cast<long long>(timer.elapsed()));
        // A save that fails keeps the window; its error box has said why.
        if (!window->close()) application.exit(1);
    });
    const int status = application.exec();
    delete window;
    if (bench::smoke() && problems()) return 1;
    return status;
}
