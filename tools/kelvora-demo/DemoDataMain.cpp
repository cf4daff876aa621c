// kelvora-demo-data: fills a fresh database with synthetic customers for demos and benchmarks.
//
//   kelvora-demo-data --db FILE --customers N [--template ID] [--seed S] [--history N]
//   kelvora-demo-data --appdata DIR --customers N [--template ID] ...
//
// --db writes a stand-alone database file with the application's schema (for the sqlite3 shell);
// --appdata prepares DIR as LOCALAPPDATA for the application (settings with the template and the
// working database), so that `LOCALAPPDATA=DIR Kelvora` opens on the data.
#include "SyntheticCustomers.h"

#include "config/BusinessTemplates.h"
#include "shell/AppError.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Database.h"
#include "storage/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

using namespace kelvora;

namespace {

// Exits the process with 2 from any point of the argument parsing, so the caller never needs to
// check a return value.
[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "kelvora-demo-data: %s\n"
                 "usage: kelvora-demo-data (--db FILE | --appdata DIR) --customers N [--template ID] "
                 "[--seed S] [--history N]\n",
                 problem);
    std::exit(2);
}

// The order matters: tables first, then columns that may be missing from them, then indexes over
// those columns, all committed together.
void prepare_schema(Database& db) {
    db.exec("PRAGMA foreign_keys = ON");
    // WAL mode leaves recent writes in a side file; the checkpoint at the end folds them back into
    // the main file.
    db.exec("PRAGMA journal_mode = WAL");
    schema::create_tables(db);
    schema::add_missing_columns(db);
    schema::create_indexes(db);
    db.commit();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString db_path, appdata, template_id = QStringLiteral("general");
    demo::SyntheticOptions options;
    bool have_count = false;
    // Every option takes a value. A name given last without one stops the run with "missing
    // value".
    while (!args.isEmpty()) {
        const QString name = args.takeFirst();
        if (args.isEmpty()) usage("missing value");
        const QString value = args.takeFirst();
        // ok is reset for each option; only the numeric options can clear it, and it is checked
        // right after.
        bool ok = true;
        // have_count becomes true only when --customers parses as an integer.
        if (name == QLatin1String("--db"))
            db_path = value;
        else if (name == QLatin1String("--appdata"))
            appdata = value;
        else if (name == QLatin1String("--template"))
            template_id = value;
        else if (name == QLatin1String("--customers"))
            options.customers = value.toInt(&ok), have_count = ok;
        else if (name == QLatin1String("--seed"))
            options.seed = value.toUInt(&ok);
        else if (name == QLatin1String("--history"))
            options.max_history = value.toInt(&ok);
        else
            usage("unknown option");
        if (!ok) usage("not a number");
    }
    // Exactly one of --db and --appdata is required: if both are empty or both are set, isEmpty()
    // is equal on the two sides. A negative count is also refused.
    if (db_path.isEmpty() == appdata.isEmpty() || !have_count || options.customers < 0)
        usage("give --db or --appdata, and --customers");
    if (!business_template_ids().contains(template_id)) usage("unknown template");
    try {
        if (!appdata.isEmpty()) {
            // Set before load_settings and LOCAL_DB, so that both the settings and the working
            // database resolve inside DIR.
            qputenv("LOCALAPPDATA", QDir(appdata).absolutePath().toLocal8Bit());
            Settings settings = load_settings();
            settings.set("business_template", template_id);
            save_settings(settings);
            db_path = LOCAL_DB();
        }
        // Also checked for --appdata, after LOCAL_DB has been resolved, so an existing working
        // database is never filled twice.
        if (QFileInfo::exists(db_path)) usage("the database exists already; give a fresh path");
        QDir().mkpath(QFileInfo(db_path).absolutePath());
        Database db(db_path);
        prepare_schema(db);
        // Times only the customer generation, not the schema setup.
        QElapsedTimer timer;
        timer.start();
        demo::add_synthetic_customers(db, business_template_config(template_id), options);
        // One more customer with 50 entries in each history; its id is printed so that it can be
        // found in the app.
        const qint64 heavy =
            demo::add_customer_with_history(db, business_template_config(template_id), 50, options.seed);
        // TRUNCATE empties the side file, so the database file alone holds all the data, for
        // example when it is copied or opened with the sqlite3 shell.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        std::printf("%s: %d customers (+ id %lld with 50 entries per history), template %s, %lld ms\n",
                    qPrintable(QDir::toNativeSeparators(db_path)), options.customers, heavy,
                    qPrintable(template_id), timer.elapsed());
    } catch (const std::exception& e) {
        // Runtime errors exit with 1; argument problems exit with 2 through usage.
        std::fprintf(stderr, "%s\n", qPrintable(error_message(e)));
        return 1;
    }
    return 0;
}
