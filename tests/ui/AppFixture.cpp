/*
 * Builds a running App for UI tests: settings name the template, an optional outside configuration
 * document is written, a seed callback fills the database through a short-lived Storage, and then
 * the window starts with a scripted password mode.
 */
#include "AppFixture.h"

#include "config/TemplateChoice.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "storage/Storage.h"

#include <QDir>

namespace kelvora::test {

AppFixture::AppFixture(const QByteArray& document, const std::function<void(Database&)>& seed,
                       const QString& template_id) {
    QDir().mkpath(APP_DIR());
    write_file(SETTINGS_FILE(), "{\"business_template\": \"" + template_id.toUtf8() + "\"}");
    // An empty document writes no file, so the template applies.
    if (!document.isEmpty()) write_file(QDir(APP_DIR()).filePath(OUTSIDE_CONFIG_FILE_NAME), document);
    if (seed) {
        Settings settings = load_settings();
        Storage storage(settings, dialogs);
        storage.open();
        seed(*storage.conn());
        // Commit before close so the App finds the seeded rows.
        storage.conn()->commit();
        storage.close();
    }
    // A first run: the password question comes right after the template, which settings answer.
    dialogs.answer_password_mode(PasswordModeChoice::WithoutPassword);
    app = App::create(dialogs);
}

AppFixture::~AppFixture() {
    // If the window already deleted itself, the QPointer reads null and this delete does nothing.
    delete app;
}

}  // namespace kelvora::test
