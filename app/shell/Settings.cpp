/*
 * Holds the application's settings as an insertion-ordered JSON object: four defaults first, then
 * whatever object settings.json holds laid over them, and writes the map back with those four keys
 * leading. Lookups go through find, which text and whole_number build on. json_whole_number turns
 * booleans, numbers and digit texts (through whole_text) into a 64-bit integer that saturates at
 * the ends of the range. load_settings creates the app and backup folders before reading, and
 * save_settings writes exactly the bytes that settings_file_bytes builds.
 */
#include "shell/Settings.h"

#include "shell/AppError.h"
#include "shell/Locations.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>

namespace kelvora {

namespace {

// The order in which settings_file_bytes puts these keys at the head of the file; a key missing
// from the map is simply skipped.
const std::string_view kLeadingKeys[] = {"onedrive_dir", "onedrive_root", "keep_backups",
                                         "auto_lock_minutes"};

std::string key_string(std::string_view key) {
    return std::string(key);
}

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Optional sign and decimal digits of any script (full-width ones included), blanks around.
std::optional<qint64> whole_text(const QString& raw) {
    const QString s = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // An empty text or a lone sign such as "-" reads as no number.
    if (i >= s.size()) return std::nullopt;
    qint64 value = 0;
    bool saturated = false;
    for (; i < s.size(); ++i) {
        // isDigit accepts any Unicode decimal digit, so full-width "１２" gives 12; a dot, an inner
        // blank or a letter rejects the whole text.
        if (!s[i].isDigit()) return std::nullopt;
        const int d = s[i].digitValue();
        // Once value * 10 + d would pass kMax, value stops growing, but the remaining characters
        // are still checked, so "99999999999999999999" gives kMax and "99999999999999999999x"
        // gives nullopt.
        if (value > (kMax - d) / 10) saturated = true;
        if (!saturated) value = value * 10 + d;
    }
    // A saturated negative text, such as "-9223372036854775808" whose magnitude exceeds kMax,
    // comes out as kMin.
    if (saturated) return negative ? kMin : kMax;
    return negative ? -value : value;
}

}  // namespace

// Set in this order so that a fresh map starts with the same four keys kLeadingKeys puts first.
Settings Settings::defaults() {
    Settings s;
    s.set("onedrive_dir", default_onedrive_dir());
    s.set("onedrive_root", detect_onedrive_root());
    s.set("keep_backups", 30);
    s.set("auto_lock_minutes", 15);
    return s;
}

bool Settings::contains(std::string_view key) const {
    return data_.contains(key_string(key));
}

const Settings::Json* Settings::find(std::string_view key) const {
    auto it = data_.find(key_string(key));
    return it == data_.end() ? nullptr : &*it;
}

QString Settings::text(std::string_view key, const QString& fallback) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    // Strings come back without quotes; other values come back as compact JSON, e.g. 30 gives "30"
    // and true gives "true". The replace handler substitutes invalid UTF-8 instead of throwing.
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> json_whole_number(const nlohmann::ordered_json& value) {
    using Json = nlohmann::ordered_json;
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<qint64>();
        case Json::value_t::number_unsigned: {
            const auto n = value.get<std::uint64_t>();
            // Unsigned values above kMax clamp to kMax rather than wrapping negative.
            return n > std::uint64_t(kMax) ? kMax : qint64(n);
        }
        case Json::value_t::number_float: {
            // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. Infinities pass the NaN
            // check and fall to the bounds below.
            const double d = std::trunc(value.get<double>());
            if (std::isnan(d)) return std::nullopt;
            // 9.2e18 lies just under the qint64 maximum, so the cast below always stays in range.
            if (d >= 9.2e18) return kMax;
            if (d <= -9.2e18) return kMin;
            return static_cast<qint64>(d);
        }
        case Json::value_t::string:
            return whole_text(QString::fromStdString(value.get_ref<const std::string&>()));
        default:
            return std::nullopt;
    }
}

std::optional<qint64> Settings::whole_number(std::string_view key) const {
    const Json* v = find(key);
    return v ? json_whole_number(*v) : std::nullopt;
}

void Settings::set(std::string_view key, Json value) {
    // operator[] on ordered_json appends a new key at the end and overwrites an existing key where
    // it stands.
    data_[key_string(key)] = std::move(value);
}

void Settings::set(std::string_view key, const QString& value) {
    set(key, Json(value.toStdString()));
}

void Settings::erase(std::string_view key) {
    data_.erase(key_string(key));
}

Settings load_settings() {
    QDir().mkpath(APP_DIR());
    QDir().mkpath(BACKUP_DIR());
    Settings settings = Settings::defaults();
    const std::optional<Settings::Json> saved = read_settings_object(SETTINGS_FILE());
    if (!saved) return settings;
    // Saved keys overwrite the defaults in place; keys the defaults lack are appended in the
    // file's order.
    for (auto it = saved->begin(); it != saved->end(); ++it)
        settings.json()[it.key()] = it.value();
    return settings;
}

std::optional<Settings::Json> read_settings_object(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    Settings::Json parsed;
    try {
        parsed = Settings::Json::parse(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A top-level array or scalar is refused, so load_settings keeps the defaults.
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

QByteArray settings_file_bytes(const Settings& settings) {
    // Rebuilt so that the four leading keys stand first whatever happened to them during the run.
    Settings::Json out = Settings::Json::object();
    const Settings::Json& data = settings.json();
    for (std::string_view key : kLeadingKeys) {
        if (auto it = data.find(key_string(key)); it != data.end()) out[it.key()] = it.value();
    }
    // Every other key follows in the map's own order; keys already copied are not repeated.
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (!out.contains(it.key())) out[it.key()] = it.value();
    }
    // Two-space indentation with ensure_ascii off, so Japanese text is written as itself.
    const std::string text = out.dump(2, ' ', false, Settings::Json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

void save_settings(const Settings& settings) {
    QDir().mkpath(APP_DIR());
    const QByteArray bytes = settings_file_bytes(settings);
    QFile file(SETTINGS_FILE());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        throw AppError(QStringLiteral("設定ファイルを書き込めませんでした。\n%1").arg(file.errorString()));
    }
}

}  // namespace kelvora
