// kelvora-render: starts the real main window offscreen for each business template on synthetic
// data, selects a customer with full histories and writes PNG files, so that the layout can be
// looked at without a display.
//
//   QT_QPA_PLATFORM=offscreen kelvora-render --out DIR [--customers N] [--template ID]...
//
// For every template: DIR/<id>-info.png (basic information), DIR/<id>-lessons.png (the lesson
// history tab), DIR/<id>-min.png (the window at its minimum size), DIR/<id>-settings.png (the
// settings dialog), DIR/<id>-backups.png (the backup manager with two backups) and, when the
// template imports, DIR/<id>-import-mapping.png, DIR/<id>-import-compare.png and
// DIR/<id>-import-progress.png (the import's three windows), DIR/<id>-import-history.png (取込履歴)
// and DIR/<id>-import-skipped.png (取込されなかった行).
#include "SyntheticCustomers.h"

#include "config/BusinessTemplates.h"
#include "config/ConfigQueries.h"
#include "io/DuplicateFinder.h"
#include "io/ImportMapping.h"
#include "storage/CustomValues.h"
#include "storage/Database.h"
#include "shell/AppError.h"
#include "shell/Clock.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "shell/UserDialogs.h"
#include "config/ConfigQueries.h"
#include "storage/CustomerFiles.h"
#include "storage/SqlRow.h"
#include "storage/Storage.h"
#include "ui/App.h"
#include "ui/BackupManagerDialog.h"
#include "ui/ImportHistoryDialog.h"
#include "ui/SkippedImportRowsDialog.h"
#include "io/FixedDuplicatePolicy.h"
#include "io/ImportJournal.h"
#include "io/ImportRevert.h"
#include "ui/ContactDialog.h"
#include "ui/ExcelDuplicateCompareDialog.h"
#include "ui/ExcelImportDialog.h"
#include "ui/ImportProgressDialog.h"
#include "ui/LessonDialog.h"
#include "ui/MainToolbar.h"
#include "ui/PaymentDialog.h"
#include "ui/PhotoViewer.h"
#include "ui/SettingsDialog.h"
#include "ui/UiFonts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>

#include <cstdio>

using namespace kelvora;

namespace {

// Never waits for anyone: messages go to standard error, questions get the cautious answer.
class ConsoleDialogs : public UserDialogs {
  public:
    // Each message is printed and returns at once, so no modal window ever blocks the offscreen
    // run.
    void show_info(const QString& t, const QString& x, QWidget*) override { print("info", t, x); }
    void show_warning(const QString& t, const QString& x, QWidget*) override { print("warning", t, x); }
    void show_error(const QString& t, const QString& x, QWidget*) override { print("error", t, x); }
    // The comma operator prints first and then answers "no".
    bool ask_yes_no(const QString& t, const QString& x, QWidget*) override {
        return print("question", t, x), false;
    }
    std::optional<bool> ask_yes_no_guarded(const QString& t, const QString& x, bool,
                                           std::optional<bool> on_escape, QWidget*) override {
        print("question", t, x);
        // Answers as if Escape had been pressed, whatever that means for the caller.
        return on_escape;
    }
    std::optional<bool> ask_yes_no_cancel(const QString& t, const QString& x, QWidget*) override {
        print("question", t, x);
        // nullopt answers as if Cancel had been chosen.
        return std::nullopt;
    }
    // Every file and folder chooser returns an empty result, as if the user had cancelled.
    QString open_file(const QString&, const QString&, const QString&, QWidget*) override { return {}; }
    QStringList open_files(const QString&, const QString&, const QString&, QWidget*) override { return {}; }
    QString save_file(const QString&, const QString&, const QString&, const QString&, QWidget*) override {
        return {};
    }
    QString choose_folder(const QString&, const QString&, QWidget*) override { return {}; }
    // The template is stored before start-up, so the chooser only confirms it.
    std::optional<QString> choose_business_template(const QString& current_id, bool, QWidget*) override {
        return current_id;
    }
    // A throw-away folder needs no password: start without one, never unlock.
    PasswordAnswer ask_password(const QString& t, const QString& x, bool, QWidget*) override {
        // The default PasswordAnswer is returned after printing the request.
        print("password", t, x);
        return {};
    }
    // Start-up therefore creates the throw-away store without a password.
    PasswordModeChoice choose_password_mode(const QString&, QWidget*) override {
        return PasswordModeChoice::WithoutPassword;
    }

  private:
    static void print(const char* kind, const QString& title, const QString& text) {
        std::fprintf(stderr, "[%s] %s: %s\n", kind, qPrintable(title), qPrintable(text));
    }
};

// Keeps the event loop running for ms milliseconds, in slices of at most 20 ms, so that timers,
// layouts and paints due in that time have run.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget* window, const QString& path) {
    // Lets pending layout and paint work finish before the window is grabbed.
    settle(50);
    // Callers write `save(...) && ok`, so save is always called even after an earlier failure, and
    // every picture is still attempted.
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    return true;
}

// A photo-like picture for the slots and the attachment list.
QString write_sample_photo(const QDir& dir, const QString& name, QSize size, const QColor& tone) {
    // Draws a gradient in the given tone with a light ellipse in the middle third; the image is
    // then saved in the format its file extension names.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, tone.lighter(160));
    gradient.setColorAt(1, tone.darker(150));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(250, 230, 210));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(size.width() / 3, size.height() / 5, size.width() / 3, size.height() / 2));
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// The history dialogs, a photo in two slots, an attachment and the enlarged photo.
bool render_entries(App* app, const QString& id, const QDir& out, const QDir& sources) {
    bool ok = true;
    // Each history dialog is shown, captured and deleted at once, so only one of them exists at a
    // time.
    const auto dialog = [&](HistoryEntryDialog* d, const QString& name) {
        d->show();
        ok = save(d, out.filePath(id + name)) && ok;
        delete d;
    };
    const ConfigDoc& config = app->app_config;
    // A dialog is rendered only when the template has the matching history tree.
    if (app->contact_tree) {
        dialog(new ContactDialog(app, history_labels(config, QStringLiteral("contacts")),
                                 history_section_label(config, QStringLiteral("contacts")), app->dialogs),
               QStringLiteral("-contact-dialog.png"));
    }
    if (app->lesson_tree) {
        dialog(new LessonDialog(app, std::nullopt, history_labels(config, QStringLiteral("lessons")),
                                history_section_label(config, QStringLiteral("lessons")), app->dialogs),
               QStringLiteral("-lesson-dialog.png"));
    }
    if (app->payment_tree) {
        dialog(new PaymentDialog(app, std::nullopt, history_labels(config, QStringLiteral("payments")),
                                 history_section_label(config, QStringLiteral("payments")), app->dialogs),
               QStringLiteral("-payment-dialog.png"));
    }
    const std::optional<CustomerRow> customer = app->get_selected_customer();
    // Without a selected customer, only the dialogs are rendered.
    if (!customer) return ok;
    CustomerFiles files(*app->db(), *app->storage);
    if (!app->main_previews.isEmpty()) {
        // Slot 1 gets a real portrait-shaped image (1200 × 1600).
        files.set_profile_photo(*customer, 1, write_sample_photo(sources, QStringLiteral("face.jpg"), {1200, 1600}, QColor(60, 110, 150)));
        if (app->main_previews.size() > 1) {
            // A file that is no image shows its name and "表示不可".
            QFile broken(sources.filePath(QStringLiteral("スキャン_2026年度_申込書.jpg")));
            // Text in a .jpg file gives slot 2 a file that cannot be read as an image.
            if (broken.open(QIODevice::WriteOnly)) broken.write("not an image");
            broken.close();
            files.set_profile_photo(*customer, 2, broken.fileName());
        }
        app->refresh_detail();
        ok = save(app, out.filePath(id + QStringLiteral("-photos.png"))) && ok;
        // The viewer opens as a child of the app; settle gives it time to appear before
        // findChildren looks for it.
        app->show_profile_photo_large(1);
        settle(50);
        for (PhotoViewer* viewer : app->findChildren<PhotoViewer*>()) {
            ok = save(viewer, out.filePath(id + QStringLiteral("-photo-viewer.png"))) && ok;
            viewer->close();
        }
    }
    if (app->image_tree) {
        // A landscape image (1600 × 1200) added as the customer's attachment.
        files.add_attachments(customer->id(), {write_sample_photo(sources, QStringLiteral("施工前.png"), {1600, 1200}, QColor(140, 120, 70))});
        app->refresh_images();
        app->notebook->setCurrentWidget(app->image_tab);
        // The first row is selected, so the capture shows its preview.
        app->image_tree->setCurrentItem(app->image_tree->topLevelItem(0));
        ok = save(app, out.filePath(id + QStringLiteral("-images.png"))) && ok;
        // Returns to the first tab for the captures that follow.
        app->notebook->setCurrentIndex(0);
    }
    return ok;
}

// The import history after two recorded imports, one reverted, and the rows the other did not take.
bool render_import_history(App& app, const CustomerRow& existing, const QString& id, const QDir& out) {
    const QStringList headers{"氏名", "携帯", "メールアドレス", "生年月日"};
    // With every duplicate skipped, a row that matches an existing customer is not taken.
    FixedDuplicatePolicy skip(DuplicateAction::Skip);
    // Each call runs a full import with the preset mapping for these headings and records it in a
    // journal under the given file name; it returns the journal's id.
    const auto import = [&](const QString& file, const QList<QStringList>& rows) {
        const CompactTable table = CompactTable::from_rows(headers, rows);
        ImportOptions options;
        options.mapping = preset_mapping(import_targets(app.app_config), headers);
        ImportRun run(*app.db(), app.app_config, table, options, skip, now_iso_seconds());
        ImportJournal journal(*app.db(), file);
        run.set_journal(&journal);
        run.run();
        return journal.id();
    };
    const qint64 first = import(QStringLiteral("体験申込_6月.csv"),
                                {QStringList{QStringLiteral("新井 花"), QStringLiteral("080-1000-0001"), QString(), QString()}});
    // The first import is reverted at once, so the history shows one reverted entry.
    ImportRevert(*app.db(), first).run();
    QList<QStringList> rows;
    for (int i = 0; i < 40; ++i)
        rows << QStringList{QStringLiteral("取込 太郎%1").arg(i),
                            QStringLiteral("080-2000-%1").arg(i, 4, 10, QLatin1Char('0')), QString(), QString()};
    // These three insertions go among the 40 generated rows, giving 43: one row without a name,
    // one copying the customer with the histories, and one with only an email address. This gives
    // the second import rows that it does not take.
    rows.insert(3, QStringList{QString(), QStringLiteral("080-3000-0001"), QString(), QString()});
    rows.insert(9, QStringList{existing.text(QStringLiteral("name")), existing.text(QStringLiteral("phone_mobile")),
                               existing.text(QStringLiteral("email")), existing.text(QStringLiteral("birthdate"))});
    rows.insert(17, QStringList{QString(), QString(), QStringLiteral("mail@example.jp"), QString()});
    const qint64 second = import(QStringLiteral("顧客一覧_2026年版.xlsx"), rows);

    // The history dialog opens as a child of the app and is looked up with findChild.
    app.open_import_history();
    auto* history = app.findChild<ImportHistoryDialog*>();
    if (!history) return false;
    bool ok = save(history, out.filePath(id + QStringLiteral("-import-history.png")));
    // The skipped-rows window of the second import is shown on top of the history window and
    // captured.
    SkippedImportRowsDialog skipped(history, *find_import(*app.db(), second), skipped_import_rows(*app.db(), second),
                                    app.dialogs);
    skipped.show();
    ok = save(&skipped, out.filePath(id + QStringLiteral("-import-skipped.png"))) && ok;
    skipped.hide();
    // The history window is closed after the skipped-rows window has been hidden.
    history->reject();
    return ok;
}

// The import's windows for a file with typical headings, the customer with the histories as the
// first of two candidates.
bool render_import(App& app, qint64 customer_id, const QString& id, const QDir& out) {
    const QStringList headers{"氏名", "フリガナ", "電話 番号", "携帯", "メールアドレス", "生年月日", "住所", "備考", "会員番号"};
    // 1234 is passed to the mapping window along with the headings.
    ExcelImportDialog mapping(&app, headers, 1234, app.app_config, app.dialogs);
    mapping.show();
    bool ok = save(&mapping, out.filePath(id + QStringLiteral("-import-mapping.png")));
    mapping.reject();

    Database& db = *app.db();
    std::vector<ImportCandidate> candidates;
    // The candidates are the customer with the histories and id 1; an id with no row is skipped.
    for (const qint64 candidate : {customer_id, qint64(1)}) {
        Statement st = db.prepare("SELECT * FROM students WHERE id=?");
        st.bind(1, candidate);
        if (!st.step()) continue;
        CustomerRow row = CustomerRow::from_statement(st);
        candidates.push_back({row, get_custom_values(db, candidate), {QStringLiteral("氏名＋生年月日一致")}});
    }
    if (candidates.empty()) return ok;
    const std::vector<ConfigDoc> targets = import_targets(app.app_config);
    const QStringList keys = mapped_keys(targets, preset_mapping(targets, headers));
    StandardValues incoming;
    for (const QString& key : keys)
        incoming.insert(key, candidates.front().row.text(key));
    // The incoming values start as copies of the first candidate. Three fields are then changed,
    // so the compare window has differences to show: a new mobile number, an empty memo and a long
    // address.
    incoming[QStringLiteral("phone_mobile")] = QStringLiteral("080-9876-5432");
    incoming[QStringLiteral("memo")] = QString();
    incoming[QStringLiteral("address")] = QStringLiteral("東京都世田谷区桜新町2-14-7 グリーンハイツ305号室");
    ExcelDuplicateCompareDialog compare(&app, candidates, incoming, keys, field_map(app.app_config));
    compare.show();
    ok = save(&compare, out.filePath(id + QStringLiteral("-import-compare.png"))) && ok;
    compare.hide();

    // Zero delays, so the progress window can show without waiting.
    ImportProgressDialog progress(&app, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    // Progress is set to row 1234 of 10000 before the capture.
    progress.row_reached(1234, 10000, candidates.front().row.text(QStringLiteral("name")));
    ok = save(progress.dialog(), out.filePath(id + QStringLiteral("-import-progress.png"))) && ok;
    progress.dialog()->hide();
    return render_import_history(app, candidates.front().row, id, out) && ok;
}

bool render_template(const QString& id, int customers, const QDir& out) {
    QTemporaryDir root;
    // LOCALAPPDATA, HOME and OneDrive all point into the temporary root. Settings, the working
    // database and the synced folder are therefore all created there and removed with root when
    // this function returns.
    qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("local")).toLocal8Bit());
    qputenv("HOME", root.path().toLocal8Bit());
    qputenv("OneDrive", root.filePath(QStringLiteral("OneDrive")).toLocal8Bit());
    Settings settings = load_settings();
    settings.set("business_template", id);
    save_settings(settings);
    {
        ConsoleDialogs quiet;
        // The data is written through a Storage of its own, which is closed before App::create, so
        // the app opens the data as on a normal start.
        Storage storage(settings, quiet);
        storage.open();
        const ConfigDoc config = business_template_config(id);
        demo::SyntheticOptions options;
        options.customers = customers;
        // A fixed seed gives the same customers on every run, so pictures from different runs can
        // be compared.
        options.seed = 7;
        demo::add_synthetic_customers(*storage.conn(), config, options);
        demo::add_customer_with_history(*storage.conn(), config, 12, 3, QStringLiteral("相沢　美咲"),
                                        QStringLiteral("あいざわ みさき"));
        storage.close();
    }
    ConsoleDialogs dialogs;
    App* app = App::create(dialogs);
    if (!app) return false;
    // Without this wait, the window would be captured before its splitter sizes are restored.
    settle(250);  // the splitter restore runs 150 ms after the build
    // Its reading puts the customer with the histories on the first page.
    for (int i = 0; i < app->customer_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = app->customer_tree->topLevelItem(i);
        // Looks for id customers + 1, the id the customer with the histories is expected to get
        // after the N synthetic ones. If nothing matches, the selection stays as the app set it.
        if (item->data(0, Qt::UserRole).toLongLong() == customers + 1) {
            app->customer_tree->setCurrentItem(item);
            app->customer_tree->scrollToItem(item);
            break;
        }
    }
    bool ok = save(app, out.filePath(id + QStringLiteral("-info.png")));
    if (app->lesson_tab) {
        app->notebook->setCurrentWidget(app->lesson_tab);
        ok = save(app, out.filePath(id + QStringLiteral("-lessons.png"))) && ok;
        app->notebook->setCurrentIndex(0);
    }
    ok = render_entries(app, id, out, QDir(root.path())) && ok;
    // Shrinks the window to its minimum size for the -min picture; the later captures use this
    // size.
    app->resize(app->minimumSize());
    ok = save(app, out.filePath(id + QStringLiteral("-min.png"))) && ok;

    app->open_settings();
    // Captured only if open_settings left a SettingsDialog child.
    if (auto* settings_dialog = app->findChild<SettingsDialog*>()) {
        ok = save(settings_dialog, out.filePath(id + QStringLiteral("-settings.png"))) && ok;
        settings_dialog->reject();
    }
    app->storage->create_backup_now(app->session_password, app->auth_data);
    Clock::current().sleep(std::chrono::seconds(1));  // backups of one second share their name
    app->storage->create_backup_now(app->session_password, app->auth_data);
    app->open_backup_manager();
    if (auto* backups = app->findChild<BackupManagerDialog*>()) {
        // The first row is selected, so the capture shows a selected backup.
        backups->backup_tree->setCurrentItem(backups->backup_tree->topLevelItem(0));
        ok = save(backups, out.filePath(id + QStringLiteral("-backups.png"))) && ok;
        backups->reject();
    }
    // The import pictures are made only for templates whose toolbar has an import button.
    if (app->toolbar->import_button) ok = render_import(*app, customers + 1, id, out) && ok;
    app->closing = true;  // no save sequence for a throw-away folder
    delete app;
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setFont(ui_font());
    // Closing a captured dialog or viewer would otherwise end the application in the middle of a
    // run.
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString out_dir;
    int customers = 1000;
    QStringList templates;
    // Arguments are read in name–value pairs and unknown names are ignored. An odd count leaves
    // one argument behind, which leads to the usage message. A --customers value that does not
    // parse becomes 0.
    while (args.size() >= 2) {
        const QString name = args.takeFirst();
        const QString value = args.takeFirst();
        if (name == QLatin1String("--out"))
            out_dir = value;
        else if (name == QLatin1String("--customers"))
            customers = value.toInt();
        else if (name == QLatin1String("--template"))
            templates << value;
    }
    if (out_dir.isEmpty() || !args.isEmpty() || customers < 0) {
        std::fprintf(stderr, "usage: kelvora-render --out DIR [--customers N] [--template ID]...\n");
        return 2;
    }
    // With no --template given, every business template is rendered.
    if (templates.isEmpty()) templates = business_template_ids();
    QDir().mkpath(out_dir);
    const QDir out(out_dir);
    std::printf("font: %s\n", qPrintable(ui_font_family()));
    bool ok = true;
    for (const QString& id : templates) {
        // An error in one template is reported and the remaining templates are still rendered; the
        // exit code is then 1.
        try {
            ok = render_template(id, customers, out) && ok;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(id), qPrintable(error_message(e)));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
