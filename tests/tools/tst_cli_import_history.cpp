// kelvora-cli imports and revert-import, run as the built executable on a real encrypted store:
// an import listed, a dry run that saves nothing, the revert saved like a close, a second refused.
#include "storage/Database.h"
#include "storage/EncryptedFile.h"

#include "ProgramRun.h"
#include "StoreFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kelvora;
using namespace kelvora::test;

namespace {

ProgramRun cli(const QStringList& args) {
    const auto prepare = [](QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVORA_PASSWORD", kPassword);
        process.setProcessEnvironment(env);
#ifdef _WIN32
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* call) { call->flags |= 0x00000008; });  // DETACHED_PROCESS
#else
        process.setChildProcessModifier([] { ::setsid(); });
#endif
    };
    return run_program(QStringLiteral(KELVORA_CLI), args, std::chrono::minutes(1), prepare);
}

nlohmann::ordered_json json_of(const ProgramRun& run) {
    return nlohmann::ordered_json::parse(run.out.toStdString());
}

// A store closed normally with 山田, the template chosen on this PC.
struct Fixture : StoreFixture {
    Fixture() {
        open_protected_store(QStringLiteral("general"));
        storage->conn()->exec(
            "INSERT INTO students(name, phone_mobile, phone_mobile_norm, memo, created_at, updated_at) "
            "VALUES('山田', '090-1111-2222', '09011112222', '前から', 't', 't')");
        storage->backup_and_sync(kPassword, shared_records().protected_record);
    }
    // The customers in the store as it is now, "name/memo" by id.
    QStringList stored() {
        QTemporaryDir dir;
        decrypt_database_file(*shared_records().protected_cipher, storage->remote_enc(), dir.filePath("s.db"),
                              dir.filePath("s.tmp"));
        Database db(dir.filePath("s.db"));
        Statement st = db.prepare("SELECT name, memo FROM students ORDER BY id");
        QStringList out;
        while (st.step())
            out << st.text("name") + u'/' + st.text("memo");
        return out;
    }
};

}  // namespace

class TestCliImportHistory : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { shared_records(); }
    void import_listed_then_reverted_once();
};

void TestCliImportHistory::import_listed_then_reverted_once() {
    Fixture f;
    const QString file = f.env.path("追加.csv");
    write_file(file, "氏名,携帯,備考\n新人,080-3333-4444,\n山田,09011112222,取込で更新\n,070-1,\n");
    ProgramRun run = cli({"import", file, "--on-duplicate", "update"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(f.stored(), QStringList({"山田/取込で更新", "新人/"}));

    run = cli({"imports", "--json"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const nlohmann::ordered_json imports = json_of(run)["imports"];
    QCOMPARE(imports.size(), size_t(1));
    QCOMPARE(imports[0]["file_name"].get<std::string>(), std::string("追加.csv"));
    QCOMPARE(imports[0]["imported"].get<int>(), 1);
    QCOMPARE(imports[0]["updated"].get<int>(), 1);
    QCOMPARE(imports[0]["skipped"].get<int>(), 1);
    QVERIFY(imports[0]["revertable"].get<bool>());
    const QString id = QString::number(imports[0]["id"].get<qint64>());

    run = cli({"revert-import", id, "--dry-run", "--json"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QCOMPARE(json_of(run)["deleted"].get<int>(), 1);
    QCOMPARE(json_of(run)["restored"].get<int>(), 1);
    QVERIFY(json_of(run)["dry_run"].get<bool>());
    QCOMPARE(f.stored(), QStringList({"山田/取込で更新", "新人/"}));

    const int backups = int(f.storage->list_backups().size());
    run = cli({"revert-import", id});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QStringLiteral("取込を元に戻しました。")));
    QCOMPARE(f.stored(), QStringList({"山田/前から"}));
    QCOMPARE(int(f.storage->list_backups().size()), backups + 1);

    run = cli({"revert-import", id});
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("この取込はすでに元に戻されています")), qPrintable(run.err));
    run = cli({"imports"});
    QVERIFY(run.out.contains(QStringLiteral("元に戻し済み")));
    QCOMPARE(cli({"revert-import", "abc"}).exit_code, 2);
}

QTEST_GUILESS_MAIN(TestCliImportHistory)
#include "tst_cli_import_history.moc"
