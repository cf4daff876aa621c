/*
 * Exercises the Database wrapper against real SQLite files in a scratch TestEnvironment. It covers
 * binding by position and reading by column name, and the write transaction that execute opens and
 * commit or rollback closes. It also covers the scoped Transaction guard, errors that carry
 * SQLite's own message text, and an online backup of a WAL database. The checks show that
 * statements run through exec and plain reads leave no transaction open, and that a second
 * connection sees rows only after commit. Each slot builds its own environment, so no files are
 * shared between cases.
 */
#include "storage/Database.h"
#include "storage/DbError.h"
#include "storage/Transaction.h"

#include "TestEnvironment.h"

#include <QtTest>

using namespace kelvora;

class TestDatabase : public QObject {
    Q_OBJECT

private slots:
    void binds_by_position_reads_by_name();
    void writes_wait_for_commit();
    void transaction_rolls_back_unless_committed();
    void errors_carry_sqlite_message();
    void online_backup_copies_uncheckpointed_wal();
};

void TestDatabase::binds_by_position_reads_by_name() {
    test::TestEnvironment env;
    Database db(env.path("t.db"));
    db.exec("CREATE TABLE t(a INTEGER, b TEXT, c REAL, d BLOB, e TEXT)");
    // Values bind by position to the column list e, d, c, b, a. So e gets NULL from nullptr, d the
    // two-byte blob, and a gets 1 << 40 (1099511627776), a value beyond 32 bits. The name-based
    // reads below prove that mapping.
    db.execute("INSERT INTO t(e, d, c, b, a) VALUES(?, ?, ?, ?, ?)", nullptr, SqlValue(QByteArray("\0\1", 2)), 2.5,
               QStringLiteral("山田"), qint64(1) << 40);
    auto st = db.prepare("SELECT * FROM t");
    QVERIFY(st.step());
    QCOMPARE(st.integer("a"), qint64(1) << 40);
    QCOMPARE(st.text("b"), QStringLiteral("山田"));
    QCOMPARE(st.real("c"), 2.5);
    QCOMPARE(st.blob("d"), QByteArray("\0\1", 2));
    QVERIFY(st.is_null("e"));
    // A NULL read as text gives an empty QString, so only optional_text (nullopt) or is_null can
    // tell NULL apart from an empty string.
    QCOMPARE(st.text("e"), QString());
    QCOMPARE(st.optional_text("e"), std::nullopt);
    QCOMPARE(st.value("a").toLongLong(), qint64(1) << 40);
    QVERIFY(!st.value("e").isValid());
    QVERIFY(!st.has_column("missing"));
    // An unknown column name throws std::logic_error instead of returning an empty value.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, st.text("missing"));
    QVERIFY(!st.step());
}

void TestDatabase::writes_wait_for_commit() {
    test::TestEnvironment env;
    Database db(env.path("t.db"));
    db.exec("CREATE TABLE t(v)");
    QVERIFY(!db.in_transaction());
    db.execute("INSERT INTO t VALUES(?)", 1);
    QVERIFY(db.in_transaction());
    db.execute("INSERT INTO t VALUES(?)", 2);
    // A second connection sees nothing until the one commit.
    Database other(env.path("t.db"));
    // The other connection counts 0 because both inserts are still inside db's one open
    // transaction.
    QCOMPARE(other.query_integer("SELECT COUNT(*) FROM t"), 0);
    db.commit();
    QVERIFY(!db.in_transaction());
    QCOMPARE(other.query_integer("SELECT COUNT(*) FROM t"), 2);
    // Reads do not open a transaction; commit without one is harmless.
    QCOMPARE(db.query_integer("SELECT COUNT(*) FROM t"), 2);
    QVERIFY(!db.in_transaction());
    // commit with no transaction open must not throw.
    db.commit();
    db.execute("DELETE FROM t");
    // The rollback discards the pending DELETE, so both committed rows remain.
    db.rollback();
    QCOMPARE(db.query_integer("SELECT COUNT(*) FROM t"), 2);
}

void TestDatabase::transaction_rolls_back_unless_committed() {
    test::TestEnvironment env;
    Database db(env.path("t.db"));
    db.exec("CREATE TABLE t(v UNIQUE)");
    db.execute("INSERT INTO t VALUES(1)");  // pending before the block: belongs to the caller
    try {
        Transaction tx(db);
        db.execute("INSERT INTO t VALUES(2)");
        db.execute("INSERT INTO t VALUES(1)");  // violates UNIQUE
        tx.commit();
        QFAIL("the duplicate must fail");
    } catch (const DbError& e) {
        QVERIFY(e.message().contains("UNIQUE"));
    }
    // Only one row is counted and no transaction is open. The guard's rollback removed row 2, but
    // the caller's insert made before the block survived.
    QVERIFY(!db.in_transaction());
    QCOMPARE(db.query_integer("SELECT COUNT(*) FROM t"), 1);
    {
        Transaction tx(db);
        db.execute("INSERT INTO t VALUES(3)");
        tx.commit();
    }
    // The result 1,3 shows that row 2 from the failed block never landed.
    QCOMPARE(db.query_text("SELECT group_concat(v, ',') FROM t"), std::optional<QString>("1,3"));
}

void TestDatabase::errors_carry_sqlite_message() {
    test::TestEnvironment env;
    QVERIFY(test::write_file(env.path("junk.db"), QByteArray(4096, 'x')));
    try {
        Database db(env.path("junk.db"));
        // The error may surface in the constructor or on this first statement. Either way, the
        // DbError message is SQLite's text.
        db.exec("PRAGMA journal_mode = WAL");
        QFAIL("a file that is not a database must fail");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("file is not a database"));
    }
    Database db(env.path("t.db"));
    try {
        db.prepare("SELECT * FROM nowhere");
        QFAIL("a missing table must fail");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("no such table: nowhere"));
    }
}

void TestDatabase::online_backup_copies_uncheckpointed_wal() {
    test::TestEnvironment env;
    Database db(env.path("live.db"));
    db.exec("PRAGMA journal_mode = WAL");
    // With automatic checkpoints off, the committed row stays only in the -wal file, as the size
    // check confirms. The backup therefore has to include log content that is not yet in live.db.
    db.exec("PRAGMA wal_autocheckpoint = 0");
    db.exec("CREATE TABLE t(v)");
    db.execute("INSERT INTO t VALUES('in the log')");
    db.commit();
    QVERIFY(QFileInfo(env.path("live.db-wal")).size() > 0);
    db.backup_to_file(env.path("copy.db"));
    Database copy(env.path("copy.db"));
    // Reading the row from the copy shows the uncheckpointed log content was carried over.
    QCOMPARE(copy.query_text("SELECT v FROM t"), std::optional<QString>("in the log"));
    QCOMPARE(copy.integrity_check(), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
