/*
 * Generates deterministic synthetic customer data, for demos and benchmarks, directly in the
 * database's students table and its history tables. Both public entry points that build customers
 * seed a QRandomGenerator, open a Transaction, build a Writer, then call customer followed by
 * histories and commit once at the end. Writer prepares each INSERT lazily on first use and reuses
 * it for every later row. Every value comes from the one generator in a fixed order of draws, so
 * reordering or adding a draw changes all later data for the same seed. fill_to_size works
 * separately, inserting bare rows until the file reaches a byte size.
 */
#include "SyntheticCustomers.h"

#include "config/ConfigSanitizer.h"
#include "storage/Database.h"
#include "storage/TextNormalizers.h"
#include "storage/Transaction.h"

#include <QDate>
#include <QRandomGenerator>
#include <QStringList>

namespace kelvora::demo {

namespace {

// Pairs a written name with its hiragana reading; the reading goes to the kana column.
struct Reading {
    const char* text;
    const char* kana;
};

// Common surnames (佐藤 and 佐々木 among them, for the search benchmarks) and given names.
const Reading kSurnames[] = {
    {"佐藤", "さとう"},     {"鈴木", "すずき"},   {"高橋", "たかはし"}, {"田中", "たなか"},
    {"伊藤", "いとう"},     {"渡辺", "わたなべ"}, {"山本", "やまもと"}, {"中村", "なかむら"},
    {"小林", "こばやし"},   {"加藤", "かとう"},   {"吉田", "よしだ"},   {"山田", "やまだ"},
    {"佐々木", "ささき"},   {"山口", "やまぐち"}, {"松本", "まつもと"}, {"井上", "いのうえ"},
    {"木村", "きむら"},     {"林", "はやし"},     {"斎藤", "さいとう"}, {"清水", "しみず"},
    {"山崎", "やまざき"},   {"森", "もり"},       {"池田", "いけだ"},   {"橋本", "はしもと"},
    {"阿部", "あべ"},       {"石川", "いしかわ"}, {"山下", "やました"}, {"中島", "なかじま"},
    {"石井", "いしい"},     {"小川", "おがわ"},   {"前田", "まえだ"},   {"岡田", "おかだ"},
    {"長谷川", "はせがわ"}, {"藤田", "ふじた"},   {"後藤", "ごとう"},   {"近藤", "こんどう"},
    {"村上", "むらかみ"},   {"遠藤", "えんどう"}, {"青木", "あおき"},   {"坂本", "さかもと"},
    {"福田", "ふくだ"},     {"太田", "おおた"},   {"西村", "にしむら"}, {"藤井", "ふじい"},
    {"金子", "かねこ"},     {"岡本", "おかもと"}, {"藤原", "ふじわら"}, {"中野", "なかの"},
    {"三浦", "みうら"},     {"原田", "はらだ"},   {"松田", "まつだ"},   {"竹内", "たけうち"},
    {"小野", "おの"},       {"田村", "たむら"},   {"和田", "わだ"},     {"石田", "いしだ"},
    {"上田", "うえだ"},     {"内田", "うちだ"},   {"柴田", "しばた"},   {"宮崎", "みやざき"},
    {"佐野", "さの"},       {"野村", "のむら"},   {"藤本", "ふじもと"}, {"大塚", "おおつか"},
};
const Reading kGivenNames[] = {
    {"翔太", "しょうた"}, {"大輔", "だいすけ"}, {"美咲", "みさき"},   {"陽菜", "ひな"},
    {"健太", "けんた"},   {"花子", "はなこ"},   {"太郎", "たろう"},   {"由美", "ゆみ"},
    {"直樹", "なおき"},   {"恵", "めぐみ"},     {"裕子", "ゆうこ"},   {"誠", "まこと"},
    {"拓也", "たくや"},   {"彩", "あや"},       {"愛", "あい"},       {"結衣", "ゆい"},
    {"蓮", "れん"},       {"悠真", "ゆうま"},   {"葵", "あおい"},     {"さくら", "さくら"},
    {"優子", "ゆうこ"},   {"修", "おさむ"},     {"真一", "しんいち"}, {"明美", "あけみ"},
};
const char* kCities[] = {"東京都新宿区西新宿",         "東京都世田谷区三軒茶屋",
                         "神奈川県横浜市中区山下町",   "大阪府大阪市北区梅田",
                         "愛知県名古屋市中村区名駅",   "福岡県福岡市博多区博多駅前",
                         "北海道札幌市中央区北一条西", "京都府京都市下京区四条通",
                         "埼玉県さいたま市浦和区高砂", "千葉県千葉市中央区富士見"};
const char* kCompanies[] = {"株式会社さくら商事",   "有限会社山田工務店",   "合同会社ひかりデザイン",
                            "株式会社ミドリ建設",   "みなと歯科クリニック", "Kelvora Trading Co.",
                            "株式会社あおば不動産", "東洋システム株式会社"};
const char* kCourses[] = {"パソコン基礎",   "Excel実務",      "ホームページ制作",
                          "カット＋カラー", "外壁塗装の見積", "水回り修理",
                          "年間保守契約",   "Word入門",       "プログラミング"};
const char* kContactTypes[] = {"電話", "メール", "来店", "LINE", "訪問"};
const char* kSummaries[] = {"次回の予約について確認", "見積書を送付", "請求内容の問い合わせ",
                            "作業日程の調整",         "資料を郵送",   "お礼の連絡"};
const char* kSubjects[] = {"表計算の関数", "写真の整理",     "メールの設定",  "カラーリング",
                           "床の補修",     "提案資料の確認", "タイピング練習"};
const char* kCategories[] = {"月謝", "教材費", "施術料", "工事代金", "保守料", "返金"};
const char* kMethods[] = {"現金", "振込", "カード", "口座振替"};

// The count N comes from the array type, so adding entries needs no count update; bounded(N)
// yields an index from 0 to N-1.
template <class T, size_t N>
const T& pick(QRandomGenerator& rng, const T (&items)[N]) {
    return items[rng.bounded(int(N))];
}

// Each ASCII digit d becomes U+FF10+d (for example '3' becomes U+FF13), and hyphen and parentheses
// become their full-width forms; spaces and every other character pass through unchanged.
QString to_full_width(const QString& ascii) {
    QString out;
    for (QChar c : ascii) {
        if (c.isDigit())
            out += QChar(0xFF10 + c.digitValue());
        else if (c == u'-')
            out += QChar(0xFF0D);
        else if (c == u'(')
            out += QChar(0xFF08);
        else if (c == u')')
            out += QChar(0xFF09);
        else
            out += c;
    }
    return out;
}

// The same number the ways people type it.
QString typed_phone(QRandomGenerator& rng, const QString& a, const QString& b, const QString& c) {
    // Cases 5 and 6 fall to default, so the ASCII hyphenated form comes up 2 times in 7 and each
    // other form 1 in 7; case 4 gives, for example, "(03)1234-5678".
    switch (rng.bounded(7)) {
        case 0:
            return a + b + c;
        case 1:
            return to_full_width(a + u'-' + b + u'-' + c);
        case 2:
            return to_full_width(a + b + c);
        case 3:
            return a + u' ' + b + u' ' + c;
        case 4:
            return u'(' + a + u')' + b + u'-' + c;
        default:
            return a + u'-' + b + u'-' + c;
    }
}

// Returns count random ASCII digits, leading zeros included; a count of 0 returns an empty string.
QString digits(QRandomGenerator& rng, int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar(u'0' + rng.bounded(10));
    return out;
}

// Picks a day counted from 1 January of from_year; because bounded excludes its bound, 31 December
// of to_year itself is never returned.
QString random_date(QRandomGenerator& rng, int from_year, int to_year) {
    const QDate start(from_year, 1, 1);
    const QDate date = start.addDays(rng.bounded(int(start.daysTo(QDate(to_year, 12, 31)))));
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString text_of(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Falls back to a one-entry list so the random index into types_ and statuses_ in customer always
// has an entry to land on.
QStringList choices(const ConfigDoc& config, const char* member) {
    const QStringList list = to_text_list(config.value(member, ConfigDoc::array()));
    return list.isEmpty() ? QStringList{QStringLiteral("その他")} : list;
}

// The label test runs before the type test, so any field whose label contains 番号 or "ID" (any
// case) gets "M-" plus the serial padded to 6 digits, for example serial 42 gives "M-000042". A
// select field with no options yields an empty string, and an unrecognised type falls through to a
// surname followed by 担当.
QString custom_value(QRandomGenerator& rng, const ConfigDoc& field, qint64 serial) {
    const QString type = config_text(field.value("type", ConfigDoc()));
    const QString label = config_text(field.value("label", ConfigDoc()));
    if (label.contains(QStringLiteral("番号")) || label.contains(QStringLiteral("ID"), Qt::CaseInsensitive))
        return QStringLiteral("M-%1").arg(serial, 6, 10, QLatin1Char('0'));
    if (type == QLatin1String("number")) return QString::number(rng.bounded(120));
    if (type == QLatin1String("date")) return random_date(rng, 2020, 2026);
    if (type == QLatin1String("checkbox")) return rng.bounded(2) ? QStringLiteral("1") : QStringLiteral("0");
    if (type == QLatin1String("select")) {
        const QStringList options = to_text_list(field.value("options", ConfigDoc::array()));
        return options.isEmpty() ? QString() : options[rng.bounded(int(options.size()))];
    }
    if (type == QLatin1String("multiline"))
        return QStringLiteral("アレルギーなし\n前回: %1").arg(text_of(pick(rng, kSubjects)));
    if (type == QLatin1String("url")) return QStringLiteral("https://example.jp/c/%1").arg(serial);
    if (type == QLatin1String("email")) return QStringLiteral("staff%1@example.jp").arg(serial % 50);
    if (type == QLatin1String("phone"))
        return typed_phone(rng, QStringLiteral("03"), digits(rng, 4), digits(rng, 4));
    return text_of(pick(rng, kSurnames).text) + QStringLiteral("担当");
}

class Writer {
  public:
    // The choice lists are read once here. custom_ stays an empty array unless custom_fields
    // exists and is an array, in which case custom_values inserts nothing.
    Writer(Database& db, const ConfigDoc& config) : db_(db), config_(config) {
        types_ = choices(config, "customer_types");
        statuses_ = choices(config, "status_options");
        if (const auto it = config.find("custom_fields"); it != config.end() && it->is_array()) custom_ = *it;
    }

    // All random values are drawn before the fixed name is applied, so passing a name does not
    // shift any later draw for the same seed. Names get an ideographic space between surname and
    // given name 3 times in 4, and the reading is left empty 1 time in 10.
    qint64 customer(QRandomGenerator& rng, bool with_custom, const QString& fixed_name = {},
                    const QString& fixed_kana = {}) {
        const Reading& surname = pick(rng, kSurnames);
        const Reading& given = pick(rng, kGivenNames);
        QString name =
            text_of(surname.text) + (rng.bounded(4) ? QStringLiteral("　") : QString()) + text_of(given.text);
        // Some customers were entered without a reading.
        QString kana =
            rng.bounded(10) ? text_of(surname.kana) + QStringLiteral(" ") + text_of(given.kana) : QString();
        if (!fixed_name.isEmpty()) {
            name = fixed_name;
            kana = fixed_kana;
        }
        // Present 4 times in 5; the prefix is 070, 080 or 090 from '7' plus 0 to 2.
        const QString mobile =
            rng.bounded(5)
                ? typed_phone(rng, QStringLiteral("0") + QChar(u'7' + rng.bounded(3)) + QStringLiteral("0"),
                              digits(rng, 4), digits(rng, 4))
                : QString();
        // Present half the time, with an area code of "0" plus 1 or 2 digits and a middle part of
        // 3 or 4 digits.
        const QString home = rng.bounded(2)
                                 ? typed_phone(rng, QStringLiteral("0") + digits(rng, 1 + rng.bounded(2)),
                                               digits(rng, 3 + rng.bounded(2)), digits(rng, 4))
                                 : QString();
        const QString email =
            rng.bounded(3) ? QStringLiteral("%1.%2@example.jp").arg(rng.bounded(100000)).arg(rng.bounded(100))
                           : QString();
        const QString postal = QStringLiteral("%1-%2").arg(digits(rng, 3), digits(rng, 4));
        const QString address =
            text_of(pick(rng, kCities)) +
            QStringLiteral("%1-%2-%3").arg(rng.bounded(1, 9)).arg(rng.bounded(1, 30)).arg(rng.bounded(1, 20));
        const QString company = rng.bounded(3) ? QString() : text_of(pick(rng, kCompanies));
        const QString next_date = rng.bounded(3) ? QString() : random_date(rng, 2026, 2027);
        const QString memo =
            rng.bounded(4)
                ? QString()
                : QStringLiteral("紹介: %1様\n支払は月末締め").arg(text_of(pick(rng, kSurnames).text));
        // A fixed timestamp keeps rows identical between runs with the same seed.
        const QString now = QStringLiteral("2026-08-01T09:00:00");
        Statement& insert = insert_customer();
        insert.reset();
        // Values must follow the 24 columns of insert_customer in order. phone takes the home
        // number, else the mobile, so it is empty when both are. Birthdate is missing 1 time in 8,
        // work_folder is left empty, and the *_norm columns are derived from name, home, mobile
        // and email.
        insert.bind_values(
            name, kana, home.isEmpty() ? mobile : home, home, mobile, email, postal, address,
            rng.bounded(8) ? random_date(rng, 1950, 2018) : QString(), random_date(rng, 2015, 2026),
            text_of(pick(rng, kCourses)), statuses_[rng.bounded(int(statuses_.size()))], memo,
            types_[rng.bounded(int(types_.size()))], company, QString(), next_date,
            next_date.isEmpty() ? QString() : QStringLiteral("フォロー連絡"), normalize_name(name),
            normalize_phone(home), normalize_phone(mobile), normalize_email(email), now, now);
        insert.run();
        // Read straight after the students insert and before custom_values adds rows to another
        // table.
        const qint64 id = db_.last_insert_rowid();
        if (with_custom) custom_values(rng, id);
        return id;
    }

    // Non-object entries in custom_fields are skipped. Each remaining field is keyed by its "key"
    // text, and its value comes from custom_value using the customer id as serial.
    void custom_values(QRandomGenerator& rng, qint64 id) {
        for (const ConfigDoc& field : custom_) {
            if (!field.is_object()) continue;
            run(custom_value_,
                "INSERT OR REPLACE INTO customer_custom_values(student_id, field_key, value_text, "
                "created_at, "
                "updated_at) VALUES(?, ?, ?, 't', 't')",
                id, config_text(field.value("key", ConfigDoc())), custom_value(rng, field, id));
        }
    }

    // Any count may be zero. For payments, kind 0 (1 in 10) is 出金, kind 1 (1 in 10) leaves
    // direction empty, and the rest are 入金. Amounts are multiples of 500 from 500 to 199,500, and
    // lesson progress runs from "0%" to "100%".
    void histories(QRandomGenerator& rng, qint64 id, int contacts, int lessons, int payments, int images) {
        for (int i = 0; i < contacts; ++i) {
            run(contact_,
                "INSERT INTO contacts(student_id, contact_date, contact_type, summary, memo, created_at) "
                "VALUES(?, ?, ?, ?, ?, 't')",
                id, random_date(rng, 2022, 2026), text_of(pick(rng, kContactTypes)),
                text_of(pick(rng, kSummaries)), rng.bounded(2) ? QStringLiteral("折り返し希望") : QString());
        }
        for (int i = 0; i < lessons; ++i) {
            run(lesson_,
                "INSERT INTO lessons(student_id, lesson_date, subject, progress, next_plan, memo, "
                "created_at) "
                "VALUES(?, ?, ?, ?, ?, ?, 't')",
                id, random_date(rng, 2022, 2026), text_of(pick(rng, kSubjects)),
                QStringLiteral("%1%").arg(rng.bounded(0, 101)), text_of(pick(rng, kSubjects)), QString());
        }
        for (int i = 0; i < payments; ++i) {
            const int kind = rng.bounded(10);
            run(payment_,
                "INSERT INTO payments(student_id, payment_date, direction, amount, category, method, memo, "
                "created_at) VALUES(?, ?, ?, ?, ?, ?, ?, 't')",
                id, random_date(rng, 2022, 2026),
                kind == 0 ? QStringLiteral("出金") : (kind == 1 ? QString() : QStringLiteral("入金")),
                qint64(rng.bounded(1, 400)) * 500, text_of(pick(rng, kCategories)),
                text_of(pick(rng, kMethods)), QString());
        }
        for (int i = 0; i < images; ++i) {
            run(image_,
                "INSERT INTO customer_images(student_id, file_name, relative_path, caption, created_at) "
                "VALUES(?, ?, ?, ?, 't')",
                id, QStringLiteral("現場写真_%1.jpg").arg(i + 1),
                QStringLiteral("顧客画像/customer_%1/img_%2.jpg").arg(id, 6, 10, QLatin1Char('0')).arg(i + 1),
                i % 2 ? QStringLiteral("施工前") : QStringLiteral("見積書"));
        }
    }

  private:
    // Prepared once per writer: a large corpus is hundreds of thousands of inserts.
    template <class... Args>
    void run(std::optional<Statement>& slot, const char* sql, const Args&... args) {
        // The SQL text is read only on the slot's first call, so each slot must always be passed
        // the same statement.
        if (!slot) slot.emplace(db_.prepare(sql));
        slot->reset();
        slot->bind_values(args...);
        slot->run();
    }

    Statement& insert_customer() {
        if (!insert_) {
            insert_.emplace(db_.prepare(
                "INSERT INTO students(name, kana, phone, phone_home, phone_mobile, email, postal_code, "
                "address, "
                "birthdate, join_date, course, status, memo, customer_type, company, work_folder, "
                "next_contact_date, next_contact_note, name_norm, phone_home_norm, phone_mobile_norm, "
                "email_norm, "
                "created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?)"));
        }
        return *insert_;
    }

    Database& db_;
    // Held by reference, so the config passed in must outlive the Writer.
    const ConfigDoc& config_;
    QStringList types_;
    QStringList statuses_;
    ConfigDoc custom_ = ConfigDoc::array();
    // One slot per statement, each empty until its first use.
    std::optional<Statement> insert_, custom_value_, contact_, lesson_, payment_, image_;
};

}  // namespace

// Customers at indexes 0, custom_every, 2×custom_every and so on get custom values; a custom_every
// of 0 or less gives none. Each history count is drawn from 0 to max_history, and images take half
// of a draw rounded down, so with max_history 3 there are 0 or 1 images. A max_history of 0 skips
// histories and their draws entirely.
void add_synthetic_customers(Database& db, const ConfigDoc& config, const SyntheticOptions& options) {
    QRandomGenerator rng(options.seed);
    Transaction tx(db);
    Writer writer(db, config);
    for (int i = 0; i < options.customers; ++i) {
        const qint64 id = writer.customer(rng, options.custom_every > 0 && i % options.custom_every == 0);
        if (options.max_history > 0) {
            const int n = options.max_history + 1;
            writer.histories(rng, id, rng.bounded(n), rng.bounded(n), rng.bounded(n), rng.bounded(n) / 2);
        }
    }
    tx.commit();
}

// Always writes custom values. work_folder is set in a second statement because it needs the new
// id, and images are capped at 8.
qint64 add_customer_with_history(Database& db, const ConfigDoc& config, int entries, quint32 seed,
                                 const QString& name, const QString& kana) {
    QRandomGenerator rng(seed);
    Transaction tx(db);
    Writer writer(db, config);
    const qint64 id = writer.customer(rng, true, name, kana);
    db.execute("UPDATE students SET work_folder=? WHERE id=?",
               QStringLiteral("{ONEDRIVE}/顧客管理/作成物/customer_%1").arg(id), id);
    writer.histories(rng, id, entries, entries, entries, std::min(entries, 8));
    tx.commit();
    return id;
}

// Each memo is 600 characters drawn from the 80 code points starting at ぁ, redrawn for every row.
// Size is measured only after db.commit every 2000 rows (at i = 1999, 3999 and so on), so the
// result can overshoot the target by up to 2000 rows, and every inserted row is committed before
// the loop ends. A target of 0 or less inserts nothing and returns 0.
qint64 fill_to_size(Database& db, qint64 target_bytes, quint32 seed) {
    QRandomGenerator gen(seed);
    QString memo(600, u' ');
    qint64 size = 0;
    for (int i = 0; size < target_bytes; ++i) {
        for (QChar& c : memo)
            c = QChar(u'ぁ' + gen.bounded(80));
        db.execute("INSERT INTO students(name, kana, memo, created_at, updated_at) VALUES(?, ?, ?, ?, ?)",
                   QStringLiteral("顧客%1").arg(i), QStringLiteral("こきゃく"), memo,
                   QStringLiteral("2026-08-26T10:30:00"), QStringLiteral("2026-08-26T10:30:00"));
        if (i % 2000 == 1999) {
            db.commit();
            size = db.query_integer("PRAGMA page_count") * db.query_integer("PRAGMA page_size");
        }
    }
    return size;
}

}  // namespace kelvora::demo
