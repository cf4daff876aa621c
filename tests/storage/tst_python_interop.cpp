// Interoperability with an independent Fernet: Python's cryptography.fernet (Debian
// python3-cryptography), driven through tests/storage/python_fernet.py.
#include "security/Fernet.h"
#include "security/RecoveryKey.h"
#include "shell/Locations.h"

#include "ProgramRun.h"
#include "StoreFixture.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace kelvora;
using namespace kelvora::test;

namespace {

// Runs the helper script, whose path comes from the KELVORA_PYTHON_FERNET build macro, with a
// subcommand and its arguments. The ProgramRun result gives the exit code and the out and err
// text.
ProgramRun python(const QStringList& args) {
    return run_python(QStringLiteral(KELVORA_PYTHON_FERNET), args);
}

}  // namespace

class TestPythonInterop : public QObject {
    Q_OBJECT

  private slots:
    void python_tokens_decrypt_here();
    void store_written_here_opens_in_python();
};

void TestPythonInterop::python_tokens_decrypt_here() {
    KELVORA_REQUIRE_PYTHON();
    QTemporaryDir dir;
    const ProgramRun run = python({QStringLiteral("make-tokens"), dir.path()});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const Fernet fernet = Fernet::from_key_text(read_file(dir.filePath("key.txt")));
    // The sizes cover an empty payload, one byte, exactly one 16-byte AES block and a large
    // payload. Each is checked through both decrypt and decrypt_stream.
    for (int size : {0, 1, 16, 300001}) {
        const QByteArray plain = read_file(dir.filePath(QStringLiteral("plain_%1.bin").arg(size)));
        const QByteArray token = read_file(dir.filePath(QStringLiteral("token_%1.txt").arg(size)));
        QCOMPARE(plain.size(), size);
        QCOMPARE(fernet.decrypt(token), plain);
        // QBuffer takes a non-const pointer, hence the const_cast; opening it ReadOnly leaves the
        // token untouched.
        QBuffer in(const_cast<QByteArray*>(&token));
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        fernet.decrypt_stream(in, out);
        QCOMPARE(out.data(), plain);
    }
}

void TestPythonInterop::store_written_here_opens_in_python() {
    KELVORA_REQUIRE_PYTHON();
    StoreFixture f;
    Storage& s = *f.storage;
    const AuthRecord record = make_auth_data(kPassword);  // the real iteration count
    s.save_auth(record);
    s.startup_sync(kPassword, record);
    s.open();
    for (int i = 0; i < 3000; ++i) {  // a store of several internal pieces
        s.conn()->execute("INSERT INTO students(name, memo, created_at, updated_at) VALUES(?, ?, '', '')",
                          QStringLiteral("顧客%1").arg(i), QString(100, u'メ'));
    }
    s.backup_and_sync(kPassword, record);
    // More than 300000 bytes confirms that 3000 rows of 100 characters each produced a large
    // encrypted store.
    QVERIFY(QFileInfo(s.remote_enc()).size() > 300000);

    const QString out = f.env.path("from_python.db");
    // The script receives the synced folder, the password, a path for the decrypted database and
    // the development recovery private key.
    const ProgramRun run = python({QStringLiteral("open-store"), s.remote_dir(), kPassword, out,
                                   QStringLiteral(KELVORA_DEV_RECOVERY_PRIVATE_KEY)});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // password_ok means the Python side unlocked the store with the same password.
    QCOMPARE(summary["password_ok"].toBool(), true);
    // The vendor's view needs the private half, which the tests hold only for the development key.
    if (recovery_public_key_pem() == read_file(QStringLiteral(KELVORA_DEV_RECOVERY_PUBLIC_KEY)))
        QCOMPARE(summary["recovery_matches"].toBool(), true);
    QCOMPARE(summary["keys"].toArray().size(), 10);
    const QStringList names = customer_names(out);
    // The count and the last name together show that every row came through, not just a prefix.
    QCOMPARE(names.size(), 3000);
    QCOMPARE(names.last(), QStringLiteral("顧客2999"));
}

QTEST_GUILESS_MAIN(TestPythonInterop)
#include "tst_python_interop.moc"
