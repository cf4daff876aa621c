#pragma once

#include "InstallerContext.h"
#include "InstallerDialogs.h"
#include "platform/desktop/linux/FileUserRegistry.h"
#include "platform/desktop/linux/LinuxDesktopShell.h"

#include "TestEnvironment.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace kelvora::test {

// TestEnvironment plus what the installer looks at: XDG_CONFIG_HOME (registry stand-in, desktop
// folder), the applications menu under the home, the temporary folder. LOCALAPPDATA stays set,
// so the install folder is <root>/local/Programs/Kelvora.
class InstallerEnvironment : public TestEnvironment {
  public:
    InstallerEnvironment();

    QString install_dir() const { return path(QStringLiteral("local/Programs/Kelvora")); }
    QString app_dir() const { return path(QStringLiteral("local/Kelvora")); }
    QString desktop() const { return path(QStringLiteral("home/Desktop")); }
    QString menu() const { return path(QStringLiteral("home/.local/share/applications")); }
    QString temp() const { return path(QStringLiteral("tmp")); }
    QString registry_root() const { return path(QStringLiteral("config/kelvora-registry")); }
    // The running installer stands in as a file of its own in the downloads.
    QString setup_program() const { return path(QStringLiteral("home/Downloads/Kelvora_Setup")); }
};

// One thing shown or asked.
struct InstallerEvent {
    QString kind;  // yes_no, warning, error, options, ask_visible(_guarded), show_visible, progress_open, progress, progress_close
    QString title;
    QString text;
    bool warning = false;
};

// InstallerDialogs for tests: records everything in order and answers from a queue; a question
// without its answer gets the cautious one (no, cancel) and is noted in problems().
class ScriptedInstallerDialogs : public installer::InstallerDialogs {
  public:
    void answer_yes_no(bool yes) { yes_no_.push_back(yes); }
    void answer_options(std::optional<installer::UninstallOptions> options) { options_.push_back(options); }
    void answer_visible(bool yes) { visible_.push_back(yes); }

    const QList<InstallerEvent>& events() const { return events_; }
    QList<InstallerEvent> events_of(const QString& kind) const;
    QString problems() const;

    bool ask_yes_no(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_error(const QString& title, const QString& text) override;
    std::optional<installer::UninstallOptions> ask_uninstall_options(const QString& data_dir) override;
    bool ask_visible(const QString& title, const QString& text, bool warning) override;
    // Recorded as kind "ask_visible_guarded"; answered from the same queue.
    bool ask_visible_guarded(const QString& title, const QString& text, bool warning) override;
    void show_visible(const QString& title, const QString& text, bool warning) override;
    void open_progress() override;
    void set_progress_text(const QString& text) override;
    void close_progress() override;

  private:
    std::deque<bool> yes_no_;
    std::deque<std::optional<installer::UninstallOptions>> options_;
    std::deque<bool> visible_;
    QList<InstallerEvent> events_;
    QStringList problems_;
};

// The Linux desktop, except that the cleanup script is only recorded (it would outlive the test).
class RecordingShell : public LinuxDesktopShell {
  public:
    struct Cleanup {
        QString program;
        QString install_dir;
    };
    std::optional<Cleanup> cleanup;
    // Makes start_cleanup_script fail with this text.
    QString cleanup_failure;

    void start_cleanup_script(const QString& program, const QString& install_dir) override;
};

// The pieces of an installer run: the real registry stand-in and desktop, scripted dialogs.
struct InstallerRig {
    ScriptedInstallerDialogs dialogs;
    FileUserRegistry registry{FileUserRegistry::default_root()};
    RecordingShell shell;
    installer::InstallerContext context{dialogs, registry, shell, QString()};
};

// A program folder as the installer carries it, in `resources`/payload/Kelvora: the program, a
// sh script that writes its working folder to $HOME/started, executable or not, and a runtime file
// in a subfolder.
void make_payload(const QString& resources, bool executable = true);

// Every file and folder below `root`, relative, sorted; folders end in "/".
QStringList tree(const QString& root);

}  // namespace kelvora::test
