#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace kelvora {

// Everything the user is told or asked goes through here, so tests can script the answers and
// check the exact titles and texts. The Qt implementation lives in the UI library; the core
// library only sees this interface.
//
// `parent` is the window the dialog belongs to; nullptr means the application's main window.
// File choosers return "" when cancelled. `filters` uses Qt's "説明 (*.xlsx *.csv)" form joined
// by ";;".
class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // The window dialogs belong to when the caller names none.
    virtual void set_main_window(QWidget* window) { (void)window; }

    virtual void show_info(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;
    virtual void show_warning(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;
    virtual void show_error(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;

    virtual bool ask_yes_no(const QString& title, const QString& text, QWidget* parent = nullptr) = 0;
    // nullopt when cancelled.
    virtual std::optional<bool> ask_yes_no_cancel(const QString& title, const QString& text,
                                                   QWidget* parent = nullptr) = 0;

    virtual QString open_file(const QString& title, const QString& filters, const QString& start_dir,
                              QWidget* parent = nullptr) = 0;
    virtual QStringList open_files(const QString& title, const QString& filters, const QString& start_dir,
                                   QWidget* parent = nullptr) = 0;
    virtual QString save_file(const QString& title, const QString& filters, const QString& start_dir,
                              const QString& default_name, QWidget* parent = nullptr) = 0;
    virtual QString choose_folder(const QString& title, const QString& start_dir, QWidget* parent = nullptr) = 0;
};

}  // namespace kelvora
