/*
 * Tests the Base64 codec and the Fernet token class. Coverage includes known-answer vectors loaded
 * from JSON files and round trips through both the whole-buffer and the QIODevice streaming paths.
 * It also covers the byte layout of a token and the rejection of altered, malformed or wrongly
 * keyed input. The streaming helpers wrap a QBuffer on each side, so every case runs against both
 * decrypt and decrypt_stream and must give the same result or the same InvalidToken. Encryption
 * output is either pinned through encrypt_at with a given time and IV, or checked only by shape,
 * because each encrypt call draws a fresh IV.
 */
#include "security/Base64.h"
#include "security/Fernet.h"
#include "shell/AppError.h"

#include "FakeClock.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace kelvora;

namespace {

// Aborts the whole run with qFatal when a vector file cannot be opened, rather than letting a test
// pass with no cases.
nlohmann::json vectors(const char* name) {
    QFile file(QStringLiteral(KELVORA_FERNET_VECTORS "/%1").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing test vectors %s", name);
    const QByteArray bytes = file.readAll();
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

QByteArray str(const nlohmann::json& value) {
    return QByteArray::fromStdString(value.get<std::string>());
}

// The generator is seeded, so each seed always yields the same bytes and a failing row reproduces;
// bounded(256) covers every byte value from 0 to 255.
QByteArray random_bytes(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : out)
        c = char(gen.bounded(256));
    return out;
}

// When written is given, it receives whatever reached the output, even if decrypt_stream throws.
QByteArray decrypt_via_stream(const Fernet& fernet, const QByteArray& token, QByteArray* written = nullptr) {
    QBuffer in;
    in.setData(token);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The destructor runs during stack unwinding, so the copy into written happens on both normal
    // return and exception; this lets callers inspect partial output from a failed decrypt.
    struct Capture {
        QBuffer& out;
        QByteArray* written;
        ~Capture() {
            if (written) *written = out.data();
        }
    } capture{out, written};
    fernet.decrypt_stream(in, out);
    return out.data();
}

QByteArray encrypt_via_stream(const Fernet& fernet, const QByteArray& plain) {
    QBuffer in;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    fernet.encrypt_stream(in, out);
    return out.data();
}

// Fixed 32-byte key shared by every test that does not take its key from a vector file.
const QByteArray kKey =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

}  // namespace

class TestFernet : public QObject {
    Q_OBJECT

  private slots:
    void base64_round_trips_data();
    void base64_round_trips();
    void base64_rejects_data();
    void base64_rejects();

    void reproduces_generate_vectors();
    void decrypts_verify_vectors();
    void invalid_vectors_data();
    void invalid_vectors();

    void round_trips_across_chunk_boundaries_data();
    void round_trips_across_chunk_boundaries();
    void token_layout_and_time_stamp();
    void any_changed_byte_is_rejected_data();
    void any_changed_byte_is_rejected();
    void malformed_text_is_rejected_data();
    void malformed_text_is_rejected();
    void rejects_keys_of_wrong_size();
    void device_errors_carry_the_file_name();
};

void TestFernet::base64_round_trips_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("standard");
    QTest::addColumn<QByteArray>("urlsafe");
    // RFC 4648 section 10, plus bytes that differ between the alphabets.
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=") << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy") << QByteArray("Zm9vYmFy");
    QTest::newRow("62 and 63") << QByteArray::fromHex("fbefff") << QByteArray("++//") << QByteArray("--__");
}

void TestFernet::base64_round_trips() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, standard);
    QFETCH(QByteArray, urlsafe);
    QCOMPARE(base64_encode(bytes), standard);
    QCOMPARE(base64_encode(bytes, Base64Alphabet::UrlSafe), urlsafe);
    QCOMPARE(base64_decode(standard), std::optional(bytes));
    QCOMPARE(base64_decode(urlsafe, Base64Alphabet::UrlSafe), std::optional(bytes));
    // Agrees with Qt's independent codec.
    QCOMPARE(base64_encode(bytes), bytes.toBase64());
}

void TestFernet::base64_rejects_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("urlsafe");
    // The decoder is strict: input must be whole four-character groups with padding only at the
    // end, at most two padding characters, and no whitespace, foreign-alphabet, non-ASCII or NUL
    // characters.
    QTest::newRow("length not a multiple of four") << QByteArray("Zm9vY") << false;
    QTest::newRow("missing padding") << QByteArray("Zg") << false;
    QTest::newRow("padding in the middle") << QByteArray("Zg==Zm9v") << false;
    QTest::newRow("three padding characters") << QByteArray("Z===") << false;
    QTest::newRow("padding before data") << QByteArray("Zm=v") << false;
    QTest::newRow("line break") << QByteArray("Zm9v\nZm9v") << false;
    QTest::newRow("trailing newline") << QByteArray("Zm9vYmFy\n") << false;
    QTest::newRow("space") << QByteArray("Zm9 ") << false;
    QTest::newRow("url-safe character in standard") << QByteArray("--__") << false;
    QTest::newRow("standard character in url-safe") << QByteArray("++//") << true;
    QTest::newRow("non-ASCII") << QByteArray("Zm9\xC3") << false;
    // The explicit length keeps the trailing NUL, which the char* constructor would stop at.
    QTest::newRow("NUL") << QByteArray("Zm9\0", 4) << false;
}

void TestFernet::base64_rejects() {
    QFETCH(QByteArray, text);
    QFETCH(bool, urlsafe);
    QCOMPARE(base64_decode(text, urlsafe ? Base64Alphabet::UrlSafe : Base64Alphabet::Standard), std::nullopt);
}

// encrypt_at takes the time and IV from the vector, so the output is deterministic and must match
// the stored token byte for byte.
void TestFernet::reproduces_generate_vectors() {
    const auto cases = vectors("generate.json");
    QVERIFY(!cases.empty());
    for (const auto& c : cases) {
        const Fernet fernet = Fernet::from_key_text(str(c["secret"]));
        QByteArray iv;
        // The IV is stored as a JSON array of byte values and rebuilt one char at a time.
        for (const auto& b : c["iv"])
            iv.append(char(b.get<int>()));
        // The vector time is ISO text; a string that fails to parse gives an invalid QDateTime,
        // which the next check catches.
        const QDateTime now =
            QDateTime::fromString(QString::fromStdString(c["now"].get<std::string>()), Qt::ISODate);
        QVERIFY(now.isValid());
        QCOMPARE(fernet.encrypt_at(str(c["src"]), quint64(now.toSecsSinceEpoch()), iv), str(c["token"]));
    }
}

void TestFernet::decrypts_verify_vectors() {
    const auto cases = vectors("verify.json");
    QVERIFY(!cases.empty());
    for (const auto& c : cases) {
        const Fernet fernet = Fernet::from_key_text(str(c["secret"]));
        QCOMPARE(fernet.decrypt(str(c["token"])), str(c["src"]));
        QCOMPARE(decrypt_via_stream(fernet, str(c["token"])), str(c["src"]));
    }
}

void TestFernet::invalid_vectors_data() {
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("decrypts");
    const auto cases = vectors("invalid.json");
    // Pinning the count makes an edited or truncated vector file fail here instead of silently
    // dropping rows.
    QCOMPARE(cases.size(), std::size_t(8));
    for (const auto& c : cases) {
        const std::string desc = c["desc"].get<std::string>();
        // The age of a token plays no part here, so only the time cases open (to their empty source).
        const bool age_only = desc == "far-future TS (unacceptable clock skew)" || desc == "expired TTL";
        QTest::newRow(desc.c_str()) << str(c["secret"]) << str(c["token"]) << age_only;
    }
}

void TestFernet::invalid_vectors() {
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, token);
    QFETCH(bool, decrypts);
    const Fernet fernet = Fernet::from_key_text(secret);
    if (decrypts) {
        QCOMPARE(fernet.decrypt(token), QByteArray());
        QCOMPARE(decrypt_via_stream(fernet, token), QByteArray());
        return;
    }
    // Every other vector must throw from both the whole-buffer and the streaming path.
    QVERIFY_THROWS_EXCEPTION(InvalidToken, fernet.decrypt(token));
    // Seeded with a non-empty value, so the final check proves both that the capture ran and that
    // the stream wrote nothing before failing.
    QByteArray written("untouched");
    QVERIFY_THROWS_EXCEPTION(InvalidToken, decrypt_via_stream(fernet, token, &written));
    QCOMPARE(written, QByteArray());
}

void TestFernet::round_trips_across_chunk_boundaries_data() {
    QTest::addColumn<int>("size");
    // Internal pieces are 196608 plain bytes (262144 characters of token text).
    for (int size : {0, 1, 15, 16, 17, 47, 48, 49, 196607, 196608, 196609, 262143, 262144, 262145, 1000003}) {
        QTest::addRow("%d bytes", size) << size;
    }
}

void TestFernet::round_trips_across_chunk_boundaries() {
    QFETCH(int, size);
    const Fernet fernet(kKey);
    // The seed depends on the size, so each row gets its own deterministic data.
    const QByteArray plain = random_bytes(size, quint32(size) + 7);
    const QByteArray token = fernet.encrypt(plain);
    const QByteArray streamed = encrypt_via_stream(fernet, plain);
    // Length: header 25, padded ciphertext, MAC 32, in Base64 with padding.
    const int raw = 25 + (size / 16 + 1) * 16 + 32;
    // Padding always adds at least one byte, hence size / 16 + 1 blocks. For example, 100 bytes
    // give 7 blocks of 16, so raw = 25 + 112 + 32 = 169 and the Base64 length is (169 + 2) / 3 * 4
    // = 228; 16 bytes give 2 blocks, not 1.
    QCOMPARE(token.size(), (raw + 2) / 3 * 4);
    // Streaming must produce the same length as whole-buffer encryption, not merely decryptable
    // text.
    QCOMPARE(streamed.size(), token.size());
    QVERIFY(token != streamed);  // fresh IV each time
    QCOMPARE(fernet.decrypt(token), plain);
    QCOMPARE(fernet.decrypt(streamed), plain);
    QCOMPARE(decrypt_via_stream(fernet, token), plain);
}

void TestFernet::token_layout_and_time_stamp() {
    // The fake clock fixes the time that encrypt stamps into the header, so the time-stamp bytes
    // are known in advance.
    test::FakeClock clock(QDateTime::fromSecsSinceEpoch(1'786'000'000));
    const Fernet fernet(kKey);
    const QByteArray raw = *base64_decode(fernet.encrypt("x"), Base64Alphabet::UrlSafe);
    // Byte 0 is the Fernet version marker, which must be 0x80.
    QCOMPARE(quint8(raw[0]), quint8(0x80));
    QCOMPARE(raw.mid(1, 8), QByteArray::fromHex("000000006a743280"));  // 1786000000, big-endian
    // Two tokens of the same text differ in their IV.
    const QByteArray other = *base64_decode(fernet.encrypt("x"), Base64Alphabet::UrlSafe);
    // Bytes 9 to 24 are the 16-byte IV, following the 1-byte version and the 8-byte time stamp.
    QVERIFY(raw.mid(9, 16) != other.mid(9, 16));
}

void TestFernet::any_changed_byte_is_rejected_data() {
    QTest::addColumn<int>("index");
    // 100 plain bytes: header 0-24, ciphertext 25-136, MAC 137-168.
    QTest::newRow("version") << 0;
    QTest::newRow("time stamp, first byte") << 1;
    QTest::newRow("time stamp, last byte") << 8;
    QTest::newRow("IV, first byte") << 9;
    QTest::newRow("IV, last byte") << 24;
    QTest::newRow("ciphertext, first byte") << 25;
    QTest::newRow("ciphertext, last byte") << 136;
    QTest::newRow("MAC, first byte") << 137;
    QTest::newRow("MAC, last byte") << 168;
}

void TestFernet::any_changed_byte_is_rejected() {
    QFETCH(int, index);
    const Fernet fernet(kKey);
    // Fixed seed 1 gives the same 100 plain bytes on every run, so the layout indices below stay
    // valid.
    const QByteArray raw = *base64_decode(fernet.encrypt(random_bytes(100, 1)), Base64Alphabet::UrlSafe);
    QCOMPARE(raw.size(), 169);
    QByteArray changed = raw;
    // Flipping only the lowest bit is the smallest possible change, yet every field, MAC included,
    // must still be refused.
    changed[index] = char(changed[index] ^ 0x01);
    const QByteArray token = base64_encode(changed, Base64Alphabet::UrlSafe);
    QVERIFY_THROWS_EXCEPTION(InvalidToken, fernet.decrypt(token));
    QVERIFY_THROWS_EXCEPTION(InvalidToken, decrypt_via_stream(fernet, token));
    // The unchanged token under another key fails just the same.
    const Fernet other(QByteArray(32, 'k'));
    QVERIFY_THROWS_EXCEPTION(InvalidToken, other.decrypt(base64_encode(raw, Base64Alphabet::UrlSafe)));
}

void TestFernet::malformed_text_is_rejected_data() {
    // Rows are cut from a real token made in this data function, so each differs from valid input
    // by one defect.
    const Fernet fernet(kKey);
    const QByteArray token = fernet.encrypt("payload");
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one group") << token.left(4);
    QTest::newRow("cut by a group") << token.left(token.size() - 4);
    QTest::newRow("cut by one character") << token.left(token.size() - 1);
    QTest::newRow("extra group") << token + "AAAA";
    QTest::newRow("trailing newline") << token + "\n";
    // The alphabet swap alone may change nothing if the token holds no - or _, so four +
    // characters are appended to guarantee standard-only characters. The length stays a multiple
    // of four: 100 + 4 = 104.
    QTest::newRow("standard alphabet") << QByteArray(token).replace('-', '+').replace('_', '/') + "++++";
    // 100 characters is the token length for empty plain text: 25 + 16 + 32 = 73 bytes, and (73 +
    // 2) / 3 * 4 = 100. All A decodes to zero bytes, so the version byte is wrong and the MAC
    // cannot match.
    QTest::newRow("shortest valid length, no data") << QByteArray(100, 'A');
}

void TestFernet::malformed_text_is_rejected() {
    QFETCH(QByteArray, token);
    const Fernet fernet(kKey);
    QVERIFY_THROWS_EXCEPTION(InvalidToken, fernet.decrypt(token));
    QVERIFY_THROWS_EXCEPTION(InvalidToken, decrypt_via_stream(fernet, token));
}

void TestFernet::rejects_keys_of_wrong_size() {
    const QString message = QStringLiteral("データ暗号化キーが正しくありません。");
    // Sizes below and above 32, including half and double, must each raise AppError with the one
    // fixed message.
    for (int size : {0, 16, 31, 33, 64}) {
        try {
            Fernet fernet(QByteArray(size, 'k'));
            QFAIL("a key of the wrong size must be refused");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), message);
        }
    }
    // Key text goes through Base64 first: text that is not Base64 and valid text that decodes to
    // 31 bytes are both refused.
    QVERIFY_THROWS_EXCEPTION(AppError, Fernet::from_key_text("not base64!"));
    QVERIFY_THROWS_EXCEPTION(
        AppError, Fernet::from_key_text(base64_encode(QByteArray(31, 'k'), Base64Alphabet::UrlSafe)));
}

void TestFernet::device_errors_carry_the_file_name() {
    const Fernet fernet(kKey);
    // The file is never opened, so any read fails; the error text must still include the file name
    // taken from the device.
    QFile closed(QStringLiteral("/nonexistent/kelvora.enc"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        fernet.decrypt_stream(closed, out);
        QFAIL("reading a closed file must fail");
    } catch (const AppError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("kelvora.enc")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestFernet)
#include "tst_fernet.moc"
