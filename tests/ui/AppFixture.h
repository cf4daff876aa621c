#pragma once

#include "storage/Database.h"
#include "ui/App.h"

#include "ScriptedDialogs.h"
#include "TestEnvironment.h"

#include <QByteArray>
#include <QPointer>

#include <functional>

namespace kelvora::test {

// A started main window on its own folders. The configuration is a document given from outside
// (field_config.json) or, when `document` is empty, the business template `template_id`. `seed`
// fills the database before the window starts.
struct AppFixture {
    TestEnvironment env;
    ScriptedDialogs dialogs;
    QPointer<App> app;

    explicit AppFixture(const QByteArray& document = "{}", const std::function<void(Database&)>& seed = {},
                        const QString& template_id = QStringLiteral("general"));
    ~AppFixture();

    Database& db() { return *app->db(); }
};

}  // namespace kelvora::test
