/*
 * Tests the path helpers: whether one path lies inside another, encoding a path under the synced
 * root as a portable {ONEDRIVE} form and decoding it back against the current settings, turning
 * arbitrary text into a file-name label, and fingerprinting a file's content. Each test builds a
 * TestEnvironment and resolves relative names through env.path, so the cases work on real folders
 * under a temporary location.
 */
#include "shell/PathUtils.h"
#include "shell/Settings.h"

#include "DirectoryLink.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace kelvora;
using kelvora::test::TestEnvironment;

class TestPathUtils : public QObject {
    Q_OBJECT

  private slots:
    void relative_to_data();
    void relative_to();
    void relative_to_follows_links();
    void portable_round_trip_data();
    void portable_round_trip();
    void portable_link_resolves_under_this_pcs_root();
    void safe_filename_label_data();
    void safe_filename_label();
    void fingerprint();
};

void TestPathUtils::relative_to_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("inside");
    QTest::newRow("child") << "root/a/b"
                           << "root" << true;
    QTest::newRow("same folder") << "root"
                                 << "root" << true;
    // Comparison ignores letter case, so ROOT/A counts as inside root.
    QTest::newRow("letter case ignored") << "ROOT/A"
                                         << "root" << true;
    // Containment goes by whole path components: rootx shares the text prefix root but is a
    // sibling.
    QTest::newRow("sibling with common prefix") << "rootx/a"
                                                << "root" << false;
    // The temporary folder, the parent of root, is not inside it, and neither is a path whose ..
    // climbs back out.
    QTest::newRow("parent of parent") << "."
                                      << "root" << false;
    QTest::newRow("dot-dot leaves") << "root/../other"
                                    << "root" << false;
    // An empty path or an empty parent gives false rather than matching everything.
    QTest::newRow("empty path") << ""
                                << "root" << false;
    QTest::newRow("empty parent") << "root/a"
                                  << "" << false;
}

void TestPathUtils::relative_to() {
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QFETCH(bool, inside);
    TestEnvironment env;
    // Empty strings are passed through raw, so the empty rows test an empty argument and not the
    // temporary folder itself.
    auto full = [&](const QString& p) { return p.isEmpty() ? p : env.path(p); };
    QCOMPARE(is_relative_to(full(path), full(parent)), inside);
}

void TestPathUtils::relative_to_follows_links() {
    TestEnvironment env;
    QDir().mkpath(env.path("real/inner"));
    // make_directory_link returns an empty reason on success; where no link can be made the test
    // is skipped, not failed.
    if (const QString why = test::make_directory_link(env.path("real"), env.path("alias")); !why.isEmpty())
        QSKIP(qPrintable("no directory link can be made here: " + why));
    // Links are resolved on both sides, so alias and real count as the same place, while a parent
    // is still not inside its own child.
    QVERIFY(is_relative_to(env.path("alias/inner"), env.path("real")));
    QVERIFY(is_relative_to(env.path("real/inner"), env.path("alias")));
    QVERIFY(!is_relative_to(env.path("alias"), env.path("real/inner")));
}

void TestPathUtils::portable_round_trip_data() {
    QTest::addColumn<QString>("path");     // relative to the temporary folder
    QTest::addColumn<QString>("root");     // onedrive_root setting; "-" = key missing
    QTest::addColumn<QString>("encoded");  // "" means "the path unchanged"
    QTest::newRow("inside root") << "OneDrive/顧客管理/作業/山田"
                                 << "OneDrive"
                                 << "{ONEDRIVE}/顧客管理/作業/山田";
    QTest::newRow("outside root") << "elsewhere/work"
                                  << "OneDrive"
                                  << "";
    // With no root set nothing is encoded, and decoding hands the path back unchanged.
    QTest::newRow("empty root") << "OneDrive/work"
                                << ""
                                << "";
    // Only the environment's synced root is created, so gone does not exist on disk and paths
    // under it stay unencoded.
    QTest::newRow("missing root folder") << "gone/work"
                                         << "gone"
                                         << "";
}

void TestPathUtils::portable_round_trip() {
    QFETCH(QString, path);
    QFETCH(QString, root);
    QFETCH(QString, encoded);
    TestEnvironment env;
    QDir().mkpath(env.onedrive_root());
    Settings s = Settings::defaults();
    // The empty-root row stores a null QString rather than removing the key.
    s.set("onedrive_root", root.isEmpty() ? QString() : env.path(root));
    const QString full = env.path(path);
    const QString want = encoded.isEmpty() ? full : encoded;
    // Each row checks both directions: the encoded form, then decoding it back to the full path.
    QCOMPARE(encode_portable_path(full, s), want);
    QCOMPARE(decode_portable_path(want, s), std::optional<QString>(full));
    // Empty input encodes to empty text but decodes to no value at all.
    QCOMPARE(encode_portable_path(QString(), s), QString());
    QCOMPARE(decode_portable_path(QString(), s), std::nullopt);
}

void TestPathUtils::portable_link_resolves_under_this_pcs_root() {
    TestEnvironment env;
    Settings s = Settings::defaults();
    // Decoding substitutes whatever root this machine's settings hold, so a link made elsewhere
    // opens under this root; the root need not exist on disk.
    s.set("onedrive_root", QStringLiteral("/mnt/other pc/OneDrive"));
    QCOMPARE(decode_portable_path("{ONEDRIVE}/顧客管理/a", s),
             std::optional<QString>("/mnt/other pc/OneDrive/顧客管理/a"));
    // With the key removed, decoding falls back to the root found from the environment.
    s.erase("onedrive_root");
    QCOMPARE(decode_portable_path("{ONEDRIVE}/x", s), std::optional<QString>(env.onedrive_root() + "/x"));
}

void TestPathUtils::safe_filename_label_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("separators") << "a/b:c"
                                << "a_b_c";
    // A run of forbidden characters collapses into a single underscore.
    QTest::newRow("run folds to one") << "a\\/:*?\"<>|b"
                                      << "a_b";
    // Dots and spaces are stripped from both ends only; the inner space survives.
    QTest::newRow("dots and spaces at ends") << " . .山田 太郎. . "
                                             << "山田 太郎";
    QTest::newRow("only forbidden") << "/:*"
                                    << "_";
    // Text of only forbidden characters still yields one underscore; only an empty result after
    // stripping gives the fallback.
    QTest::newRow("empty") << ""
                           << "FALLBACK";
    QTest::newRow("only dots") << " ... "
                               << "FALLBACK";
    // Labels are cut to 40 characters.
    QTest::newRow("50 characters") << QString(50, u'あ') << QString(40, u'あ');
    // The limit counts code points, so 45 emoji become 40 whole emoji, 80 UTF-16 units, and no
    // surrogate pair is split.
    QTest::newRow("40 characters of a surrogate pair")
        << QString::fromUcs4(U"😀").repeated(45) << QString::fromUcs4(U"😀").repeated(40);
}

void TestPathUtils::safe_filename_label() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(kelvora::safe_filename_label(value, QStringLiteral("FALLBACK")), expected);
}

void TestPathUtils::fingerprint() {
    TestEnvironment env;
    // A missing file gives an empty string rather than an error.
    QCOMPARE(file_fingerprint(env.path("missing.enc")), QString());
    QVERIFY(test::write_file(env.path("abc"), "abc"));
    // The fingerprint is lowercase hex, here for the three bytes abc.
    QCOMPARE(file_fingerprint(env.path("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Larger than one read chunk, not a multiple of it.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    QVERIFY(test::write_file(env.path("big"), big));
    QCOMPARE(file_fingerprint(env.path("big")),
             QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
}

QTEST_GUILESS_MAIN(TestPathUtils)
#include "tst_path_utils.moc"
