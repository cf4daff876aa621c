/*
 * Entry point of kelvora-cli. It takes the command name from the first argument and runs the
 * matching entry of kCommands with the remaining arguments. It also maps outcomes to exit codes: 0
 * for success or explicit help, 1 for any other error, and 2 for usage errors, a missing command
 * or an unknown command.
 */
#include "CliCommand.h"
#include "StoreCommands.h"

#include "shell/AppError.h"

#include <QCoreApplication>

namespace kelvora::cli {

// Defined in TableCommand.cpp; it is declared here so that kCommands can point at it.
int run_table(const QStringList& args);

// Commands, in the order the usage lists them.
const CliCommand kCommands[] = {
    {"help", "", "この一覧を表示します", nullptr},
    {"table", "FILE [--json]", "取込が読む表（.xlsx の最初のシート / .csv）を表示します", run_table},
    {"verify", "[--data-dir DIR] [--json]",
     "暗号化データを復号して整合性と各テーブルの件数を確認します（データは変更しません）", run_verify},
    {"backups", "[--data-dir DIR] [--json]", "暗号化バックアップを新しい順に一覧表示します", run_backups},
    {"backup", "[--data-dir DIR] [--force]", "現在の暗号化データを検証してからバックアップを作成します",
     run_backup},
    {"export", "[--data-dir DIR] [--config FILE] FILE.csv [--json]",
     "顧客一覧・履歴・画像一覧をCSVに出力します（アプリの「CSV出力」と同じファイル）", run_export},
    {"import",
     "FILE [--data-dir DIR] [--config FILE] [--mapping MAP.json] [--no-duplicate-check] [--on-duplicate skip|new|update] "
     "[--default-type TYPE] [--dry-run] [--json] [--force]",
     "Excel / CSV の顧客データを取り込み、暗号化データへ保存します", run_import},
    {"imports", "[--data-dir DIR] [--json] [--force]", "取込履歴（取込ごとの日時・ファイル名・件数・元に戻せるか）を新しい順に表示します",
     run_imports},
    {"revert-import", "ID [--data-dir DIR] [--dry-run] [--json] [--force]",
     "取込を元に戻し（登録された顧客を削除し、更新された項目を取込前に戻す）、暗号化データへ保存します",
     run_revert_import},
};

namespace {

// Written to standard error, so the usage text never mixes with command output on standard output.
void print_usage() {
    QString text = QStringLiteral("usage: kelvora-cli <command> [options]\n\ncommands:\n");
    for (const CliCommand& c : kCommands) {
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.usage), QString::fromUtf8(c.summary));
    }
    print_err(text);
}

}  // namespace
}  // namespace kelvora::cli

int main(int argc, char* argv[]) {
    using namespace kelvora::cli;
    use_utf8_output();
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // With no arguments the usage is shown but the exit code is 2; `help` and `--help` exit with
    // 0.
    if (args.isEmpty() || args.first() == QLatin1String("help") || args.first() == QLatin1String("--help")) {
        print_usage();
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const CliCommand& command : kCommands) {
        // Entries without a run function are skipped, so `help` is handled only by the branch
        // above.
        if (name != QLatin1String(command.name) || !command.run) continue;
        try {
            return command.run(args);
        } catch (const UsageError& e) {
            print_err(QStringLiteral("kelvora-cli %1: %2\nusage: kelvora-cli %1 %3\n")
                          .arg(name, QString::fromUtf8(e.what()), QString::fromUtf8(command.usage)));
            return 2;
        } catch (const std::exception& e) {
            print_err(kelvora::error_message(e) + u'\n');
            return 1;
        }
    }
    // Reached when no entry matches, including a name that matches only an entry without a run
    // function.
    print_err(QStringLiteral("kelvora-cli: unknown command '%1'\n").arg(name));
    print_usage();
    return 2;
}
