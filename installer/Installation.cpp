/*
 * Drives installation. run_install_mode asks first. do_install then locates the payload, waits out
 * an earlier uninstaller's cleanup, replaces the install folder and copies in the payload plus the
 * installer itself as uninstaller. It then registers the uninstall entry, makes the shortcuts and
 * offers to start the program. Every outcome goes through the context's dialogs rather than
 * exceptions: a failure before the shortcuts aborts with an error box, a failed shortcut only adds
 * a warning, and a failed start is a warning after a successful installation.
 */
#include "Installation.h"

#include "FileTree.h"
#include "InstallLocations.h"
#include "InstallerConstants.h"
#include "InstallerContext.h"
#include "InstallerDialogs.h"
#include "InstallerResources.h"
#include "Shortcuts.h"
#include "UninstallEntry.h"
#include "platform/desktop/DesktopShell.h"
#include "shell/AppError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <thread>

namespace kelvora::installer {

namespace {

const QString kErrorTitle = QStringLiteral("インストールエラー");
const QString kFailed = QStringLiteral("インストールに失敗しました。\n\n");
// How often the cleanup script is checked; the wait can overrun its limit by up to one such pause.
constexpr std::chrono::milliseconds kCleanupPoll{250};

QString completion_text() {
    return APP_NAME + QStringLiteral(" v") + VERSION +
           QStringLiteral(" をインストールしました。\n\n"
                          "・デスクトップにショートカットを作成\n"
                          "・スタートメニューに登録\n"
                          "・Windows［設定］→［アプリ］にアンインストール情報を登録\n"
                          "・高速起動用のアプリ構成でインストール\n\n"
                          "今すぐ起動しますか？");
}

// Steps that may fail only into a warning.
void try_shortcut(QStringList& warnings, const QString& label, DesktopShell& shell, const QString& link,
                  const QString& target, const QString& working_dir, const QString& arguments = {}) {
    try {
        make_shortcut(shell, link, target, working_dir, arguments);
    } catch (const std::exception& e) {
        // Exceptions derived from std::exception become warnings, each prefixed with its
        // shortcut's label.
        warnings << label + error_message(e);
    }
}

}  // namespace

bool wants_uninstall(const QStringList& arguments) {
    // mid(1) skips the program's own path. Only an argument exactly equal to the switch counts, so
    // "--uninstall=1" does not.
    return arguments.mid(1).contains(UNINSTALL_SWITCH);
}

void run_install_mode(InstallerContext& context, InstallerResources& resources) {
    const QString question = APP_NAME + QStringLiteral(" v") + VERSION +
                             QStringLiteral(" をインストールしますか？\n\nインストール先：\n") +
                             QDir::toNativeSeparators(install_dir()) + QStringLiteral("\n\n管理者権限は不要です。");
    if (context.dialogs.ask_yes_no(SETUP_TITLE, question)) do_install(context, resources);
}

void wait_for_previous_uninstall_cleanup(const DesktopShell& shell, std::chrono::milliseconds longest) {
    const QString script = shell.cleanup_script_path();
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(script) && waited.elapsed() < longest.count()) std::this_thread::sleep_for(kCleanupPoll);
}

void do_install(InstallerContext& context, InstallerResources& resources) {
    InstallerDialogs& dialogs = context.dialogs;
    QString payload;
    try {
        // May extract the carried resources into a temporary folder, which lives as long as
        // resources does.
        payload = resources.resource_path(PAYLOAD_NAME);
    } catch (const std::exception& e) {
        dialogs.show_error(kErrorTitle, kFailed + error_message(e));
        return;
    }
    // Checked before anything is removed, so a bundle without the program leaves an existing
    // installation untouched.
    if (!QFileInfo(QDir(payload).filePath(APP_EXE_NAME)).isFile()) {
        dialogs.show_error(kErrorTitle, QStringLiteral("インストール用の") + APP_NAME +
                                            QStringLiteral("ファイルが見つかりません。"));
        return;
    }
    // Must come before the old folder is removed and the new one filled, because a cleanup script
    // still running could delete the fresh installation.
    wait_for_previous_uninstall_cleanup(context.shell);

    const QString target = install_dir();
    const QString app_exe = QDir(target).filePath(APP_EXE_NAME);
    const QString uninstaller = QDir(target).filePath(SETUP_COPY_NAME);
    QStringList warnings;
    try {
        const QFileInfo existing(target);
        // isSymLink catches a dangling link, for which exists() is false.
        if (existing.exists() || existing.isSymLink()) {
            if (const std::optional<QString> failure = context.remove_folder(target)) {
                throw AppError(QStringLiteral("旧バージョンのファイルを置き換えられませんでした。\n") + APP_NAME +
                               QStringLiteral("を終了してから、もう一度セットアップしてください。\n\n") + *failure);
            }
        }
        if (!QDir().mkpath(target))
            throw AppError(QStringLiteral("フォルダを作成できませんでした: %1").arg(QDir::toNativeSeparators(target)));
        copy_tree(payload, target);
        // The uninstaller is this very installer, copied beside the program; the uninstall
        // shortcut below starts it with the uninstall switch.
        copy_file_with_times(context.program_path, uninstaller);
        // Confirms that the copied tree really produced the program before registering anything
        // that points to it.
        if (!QFileInfo(app_exe).isFile()) throw AppError(APP_EXE_NAME + QStringLiteral(" の配置に失敗しました。"));
        register_uninstall(context.registry, target, app_exe, uninstaller);

        const ShortcutPaths links = shortcut_paths(context.shell);
        // The old-named shortcuts from shortcut_paths are removed before the new ones are made.
        for (const QString& legacy : links.legacy) remove_shortcut(legacy);
        try_shortcut(warnings, QStringLiteral("デスクトップショートカット: "), context.shell, links.desktop_app,
                     app_exe, target);
        try_shortcut(warnings, QStringLiteral("スタートメニューショートカット: "), context.shell, links.menu_app,
                     app_exe, target);
        try_shortcut(warnings, QStringLiteral("アンインストールショートカット: "), context.shell,
                     links.menu_uninstall, uninstaller, target, UNINSTALL_SWITCH);
        notify_shell(context.shell);
    } catch (const std::exception& e) {
        dialogs.show_error(kErrorTitle, kFailed + error_message(e));
        return;
    }

    // Reached only when every step up to the shell notice succeeded; the shortcut warning is shown
    // before the question about starting.
    if (!warnings.isEmpty()) {
        dialogs.show_warning(QStringLiteral("インストール完了（ショートカット警告）"),
                             APP_NAME +
                                 QStringLiteral("はインストールされました。\n"
                                                "Windowsの［設定］→［アプリ］からアンインストールできます。\n\n"
                                                "ただし、一部ショートカットを作成できませんでした。\n\n") +
                                 warnings.join(u'\n'));
    }
    if (!dialogs.ask_yes_no(QStringLiteral("インストール完了"), completion_text())) return;
    try {
        // Started with no arguments and the install folder as its working folder.
        context.shell.start_program(app_exe, {}, target);
    } catch (const std::exception& e) {
        dialogs.show_warning(QStringLiteral("起動エラー"), error_message(e));
    }
}

}  // namespace kelvora::installer
