// App: profile photos, image attachments and the work folder of the current customer, and the
// controls of the history and attachment tabs.
#include "ui/App.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"
#include "platform/desktop/SystemOpener.h"
#include "shell/AppError.h"
#include "shell/PathUtils.h"
#include "shell/UserDialogs.h"
#include "storage/CustomerFiles.h"
#include "storage/StoredFiles.h"
#include "ui/DeletionQuestion.h"
#include "ui/DetailPane.h"
#include "ui/FittedImageLabel.h"
#include "ui/HistoryTabs.h"
#include "ui/ImagePreview.h"
#include "ui/PhotoCard.h"
#include "ui/PhotoViewer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>

namespace kelvora {

namespace {

// Filter for the photo and attachment pickers: common image types first, all files second.
const QString kImageFilters =
    QStringLiteral("画像ファイル (*.jpg *.jpeg *.png *.gif *.bmp *.webp);;すべてのファイル (*.*)");
// Target box for each profile-photo slot's preview.
constexpr QSize kSlotBox(78, 64);
// Target box for the attachment tab's preview.
constexpr QSize kAttachmentBox(520, 430);

QString pictures_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// Whether profile photos are on; this decides if attachment changes also redraw the photo slots.
bool photos_on(const App& app) {
    return feature_enabled(app.app_config, QStringLiteral("profile_photo"));
}

void ask_for_customer(UserDialogs& dialogs) {
    dialogs.show_info(QStringLiteral("確認"), QStringLiteral("顧客を選択してください。"));
}

// A photo slot shows its image, or its text when there is none.
void show_in_slot(QLabel* label, const QPixmap& image, const QString& file_name, const QString& text) {
    // The tooltip always holds the file name, which is empty when the slot has no file.
    label->setToolTip(file_name);
    if (!image.isNull()) {
        label->setPixmap(image);
        return;
    }
    // A long file name is shortened in the middle to the slot's width; the tooltip has it whole.
    QStringList lines = text.split(u'\n');
    // Only the first line, the file name, is elided; in "name\n" plus a note, the note line stays
    // whole. The 4 pixels leave a margin inside the label.
    lines.first() = label->fontMetrics().elidedText(lines.first(), Qt::ElideMiddle, label->width() - 4);
    label->setText(lines.join(u'\n'));
}

// Uses the work_folder field's configured label when present and non-empty, and the default label
// otherwise.
QString work_folder_label(const ConfigDoc& config) {
    const ConfigDoc fields = field_map(config);
    const QString label =
        fields.contains("work_folder") ? config_text(fields["work_folder"].value("label", ConfigDoc(""))) : QString();
    return label.isEmpty() ? QStringLiteral("作成物フォルダー") : label;
}

}  // namespace

// slot is 1-based, as passed by the photo card buttons. Needs photo slots and a database; a
// cancelled or vanished file choice changes nothing.
void App::set_profile_photo(int slot) {
    if (main_previews.isEmpty() || !db()) return;
    const std::optional<CustomerRow> row = get_selected_customer();
    if (!row) {
        ask_for_customer(dialogs);
        return;
    }
    const QString source = dialogs.open_file(QStringLiteral("写真%1を選択").arg(slot), kImageFilters, pictures_dir());
    if (source.isEmpty() || !QFileInfo::exists(source)) return;
    try {
        // CustomerFiles stores the photo for the row and slot; any exception leaves the slots as
        // they were.
        CustomerFiles(*db(), *storage).set_profile_photo(*row, slot, source);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("エラー"), QStringLiteral("写真を保存できませんでした。\n\n") + error_message(e));
        return;
    }
    refresh_main_preview();
}

void App::delete_profile_photo(int slot) {
    if (main_previews.isEmpty() || !db()) return;
    const std::optional<CustomerRow> row = get_selected_customer();
    // Nothing is deleted when the slot's column on the row is empty, so no question is asked.
    if (!row || row->text(profile_photo_column(slot)).isEmpty()) return;
    if (!ask_deletion(dialogs, QStringLiteral("削除確認"), QStringLiteral("この顧客の写真%1を削除しますか？").arg(slot)))
        return;
    try {
        CustomerFiles(*db(), *storage).delete_profile_photo(*row, slot);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("削除エラー"), QStringLiteral("写真を削除できませんでした。\n\n") + error_message(e));
        return;
    }
    refresh_main_preview();
}

// Opens the slot's stored photo in the app's own viewer when image support is available, and
// otherwise with the system's default program.
void App::show_profile_photo_large(int slot) {
    if (main_previews.isEmpty()) return;
    const std::optional<CustomerRow> row = get_selected_customer();
    if (!row) return;
    const std::optional<QString> path = profile_photo_path(storage->remote_dir(), *row, slot);
    if (!path || !QFileInfo::exists(*path)) return;
    const QString cannot_open = QStringLiteral("写真を開けませんでした。\n\n");
    if (!image_support_available()) {
        try {
            opener->open_path(*path);
        } catch (const std::exception& e) {
            dialogs.show_error(QStringLiteral("エラー"), cannot_open + error_message(e));
        }
        return;
    }
    // Without a screen, a 1280×800 area is assumed. The image is decoded into the viewer's box for
    // that screen size, not at full size.
    const QRect screen_area = screen() ? screen()->geometry() : QRect(0, 0, 1280, 800);
    const DecodedImage decoded = decode_image_into(*path, PhotoViewer::image_box(screen_area.size()));
    // A null image means decoding failed; decoded.error says why.
    if (decoded.image.isNull()) {
        dialogs.show_error(QStringLiteral("エラー"), cannot_open + decoded.error);
        return;
    }
    auto* viewer = new PhotoViewer(this, slot, decoded.image);
    // placement works in screen-local coordinates, so the rectangle is moved to the screen's
    // top-left, which matters on a monitor whose origin isn't 0,0.
    viewer->setGeometry(
        PhotoViewer::placement(screen_area.size(), decoded.image.size()).translated(screen_area.topLeft()));
    // Raised, activated and focused so keys reach the viewer at once.
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    viewer->setFocus(Qt::ActiveWindowFocusReason);
}

// Collects one path per slot, empty when there is no customer, no storage or no file. It decodes
// them through the preview cache, then shows each image or its fallback text.
void App::refresh_main_preview() {
    if (main_previews.isEmpty()) return;
    const std::optional<CustomerRow> row = get_selected_customer();
    QStringList paths;
    for (int i = 0; i < main_previews.size(); ++i) {
        const std::optional<QString> path =
            row && storage ? profile_photo_path(storage->remote_dir(), *row, i + 1) : std::nullopt;
        paths << (path && QFileInfo::exists(*path) ? *path : QString());
    }
    // images is read by the same index as paths, one pixmap per slot.
    const QList<QPixmap> images = cached_previews(paths, kSlotBox);
    for (int i = 0; i < main_previews.size(); ++i) {
        QString name;
        QString text = QStringLiteral("写真なし");
        if (!paths[i].isEmpty()) {
            name = QFileInfo(paths[i]).fileName();
            // A file that exists but cannot be decoded shows its name and a note instead of the
            // no-photo text.
            if (images[i].isNull()) text = name + QStringLiteral("\n表示不可");
        }
        show_in_slot(main_previews[i], images[i], name, text);
        // The bound check covers slots beyond main_preview_photos, which then get no kept copy.
        if (i < int(main_preview_photos.size())) main_preview_photos[size_t(i)] = images[i];
    }
    // main_preview_photo mirrors slot 1.
    main_preview_photo = main_preview_photos.front();
}

QPixmap App::load_preview(const QString& path, QSize box) {
    return cached_preview(path, box);
}

// After the copy, the list is redrawn, then counts are reported. A partial failure gives both a
// success message for the files added and an error naming the failed file with its reason and, if
// any, the files not added after it.
void App::add_image() {
    if (!image_tree || !db()) return;
    const std::optional<CustomerRow> row = get_selected_customer();
    if (!row) {
        ask_for_customer(dialogs);
        return;
    }
    const QStringList chosen = dialogs.open_files(QStringLiteral("顧客画像を選択"), kImageFilters, pictures_dir());
    if (chosen.isEmpty()) return;
    CustomerFiles::AddedAttachments added;
    try {
        added = CustomerFiles(*db(), *storage).add_attachments(row->id(), chosen);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("エラー"), QStringLiteral("画像を追加できませんでした。\n\n") + error_message(e));
        return;
    }
    refresh_images();
    if (photos_on(*this)) refresh_main_preview();
    // Brings the attachment tab forward so the new entries are visible.
    if (image_tab) notebook->setCurrentWidget(image_tab);
    if (added.added > 0) {
        dialogs.show_info(QStringLiteral("追加完了"),
                          QStringLiteral("画像を%1件追加しました。\nOneDriveの顧客画像フォルダーにも保存されます。")
                              .arg(added.added));
    }
    if (!added.failed_file.isEmpty()) {
        QString text = QStringLiteral("『%1』を追加できませんでした。\n\n%2")
                           .arg(QFileInfo(added.failed_file).fileName(), added.reason);
        if (!added.not_added.isEmpty()) {
            QStringList names;
            for (const QString& file : added.not_added)
                names << QFileInfo(file).fileName();
            text += QStringLiteral("\n\n次の画像も追加していません。\n") + names.join(u'\n');
        }
        dialogs.show_error(QStringLiteral("エラー"), text);
    }
}

std::optional<SqlRow> App::get_selected_image_row() {
    // Needs the attachment list, a database and a current customer.
    if (!image_tree || !db() || !selected_customer_id) return std::nullopt;
    const QList<QTreeWidgetItem*> selected = image_tree->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    bool number = false;
    // A non-numeric id gives nullopt rather than a lookup of id 0.
    const qint64 id = selected.first()->data(0, Qt::UserRole).toString().toLongLong(&number);
    if (!number) return std::nullopt;
    // The current customer's id goes into the lookup together with the entry id.
    return CustomerFiles(*db(), *storage).attachment_row(id, *selected_customer_id);
}

std::optional<QString> App::image_path_from_row(const std::optional<SqlRow>& row) const {
    if (!row || !storage) return std::nullopt;
    // The relative_path column is resolved against the storage folder. The result is nullopt with
    // no row, no storage, or when resolve_stored_path yields none.
    return resolve_stored_path(storage->remote_dir(), row->text(QStringLiteral("relative_path")));
}

void App::open_selected_image() {
    if (!image_tree) return;
    const std::optional<SqlRow> row = get_selected_image_row();
    if (!row) {
        dialogs.show_info(QStringLiteral("確認"), QStringLiteral("画像を選択してください。"));
        return;
    }
    const std::optional<QString> path = image_path_from_row(row);
    if (!path || !QFileInfo::exists(*path)) {
        // When the path could not be resolved, the message still shows one: the relative path
        // joined to the storage folder.
        const QString shown = path.value_or(QDir(storage->remote_dir()).filePath(row->text(QStringLiteral("relative_path"))));
        dialogs.show_error(QStringLiteral("ファイルがありません"),
                           QStringLiteral("画像ファイルが見つかりません。\n\n") + QDir::toNativeSeparators(shown));
        return;
    }
    try {
        opener->open_path(*path);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("エラー"), QStringLiteral("画像を開けませんでした。\n\n") + error_message(e));
    }
}

void App::delete_selected_image() {
    if (!image_tree) return;
    const std::optional<SqlRow> row = get_selected_image_row();
    if (!row) return;
    // The question names the file and warns that the file itself is deleted as well.
    const QString question = QStringLiteral("『%1』を顧客画像から削除しますか？\n画像ファイル自体も削除されます。")
                                 .arg(row->text(QStringLiteral("file_name")));
    if (!ask_deletion(dialogs, QStringLiteral("削除確認"), question)) return;
    try {
        CustomerFiles(*db(), *storage).delete_attachment(*row);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("削除エラー"), QStringLiteral("画像を削除できませんでした。\n\n") + error_message(e));
        return;
    }
    // Redrawing the list also resets the preview; the photo slots are redrawn too when profile
    // photos are on.
    refresh_images();
    if (photos_on(*this)) refresh_main_preview();
}

void App::refresh_image_preview() {
    if (!image_preview) return;
    const std::optional<SqlRow> row = get_selected_image_row();
    // The pixmap is dropped first, so a failed load never leaves the previous image in place.
    image_preview_photo = QPixmap();
    if (!row) {
        image_preview->setText(QStringLiteral("画像を選択してください"));
        return;
    }
    const std::optional<QString> path = image_path_from_row(row);
    if (path) image_preview_photo = load_preview(*path, kAttachmentBox);
    // A decoded image goes to the tab's preview widget; otherwise the file name and a double-click
    // hint are shown.
    if (!image_preview_photo.isNull()) {
        detail_pane->tabs->image_preview->set_image(image_preview_photo);
        return;
    }
    image_preview->setText(row->text(QStringLiteral("file_name")) + QStringLiteral("\n\nダブルクリックで開けます。"));
}

void App::open_work_folder() {
    if (!detail_pane || !detail_pane->work_folder_button) return;
    const std::optional<CustomerRow> row = get_selected_customer();
    if (!row) {
        ask_for_customer(dialogs);
        return;
    }
    // decode_portable_path turns the stored text into a local path using settings; nullopt means
    // no folder is set.
    const std::optional<QString> folder = decode_portable_path(row->text(QStringLiteral("work_folder")), settings);
    if (!folder) {
        dialogs.show_info(QStringLiteral("未設定"),
                          QStringLiteral("この顧客には%1が設定されていません。\n『基本情報を編集』から設定できます。")
                              .arg(work_folder_label(app_config)));
        return;
    }
    // Only a folder is opened: a stored path naming a program must not start it.
    if (!QFileInfo(*folder).isDir()) {
        dialogs.show_error(QStringLiteral("フォルダーが見つかりません"),
                           QStringLiteral("フォルダーが見つかりません。\n\n%1\n\nOneDriveの同期状態や設定を確認してください。")
                               .arg(QDir::toNativeSeparators(*folder)));
        return;
    }
    try {
        opener->open_path(*folder);
    } catch (const std::exception& e) {
        dialogs.show_error(QStringLiteral("エラー"), QStringLiteral("フォルダーを開けませんでした。\n\n") + error_message(e));
    }
}

void App::_bind_entry_commands() {
    // Buttons absent for disabled features are null and are left unconnected.
    const auto on_click = [this](QPushButton* button, auto command) {
        if (button) connect(button, &QPushButton::clicked, this, command);
    };
    on_click(detail_pane->add_contact_button, &App::add_contact);
    on_click(detail_pane->add_lesson_button, &App::add_lesson);
    on_click(detail_pane->add_payment_button, &App::add_payment);
    on_click(detail_pane->work_folder_button, &App::open_work_folder);

    HistoryTabs* tabs = detail_pane->tabs;
    on_click(tabs->lesson_edit_button, &App::edit_selected_lesson);
    on_click(tabs->lesson_delete_button, &App::delete_selected_lesson);
    on_click(tabs->payment_edit_button, &App::edit_selected_payment);
    on_click(tabs->payment_delete_button, &App::delete_selected_payment);
    on_click(tabs->image_add_button, &App::add_image);
    on_click(tabs->image_open_button, &App::open_selected_image);
    on_click(tabs->image_delete_button, &App::delete_selected_image);

    // In a list, a double click or Enter opens the entry and the Delete key alone (not X11's Ctrl+D)
    // deletes it, after its question.
    const auto on_list = [this](QTreeWidget* tree, void (App::*open)(), void (App::*remove)()) {
        // Trees absent for disabled features are skipped. Return and Enter both open, covering the
        // main and keypad keys. Each shortcut is scoped to its tree and children and checks
        // _shortcut_allowed when pressed, while a double click opens without that check.
        if (!tree) return;
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, open] { (this->*open)(); });
        for (const auto& [keys, command] : {std::pair{QKeySequence(Qt::Key_Return), open},
                                            std::pair{QKeySequence(Qt::Key_Enter), open},
                                            std::pair{QKeySequence(Qt::Key_Delete), remove}}) {
            auto* shortcut = new QShortcut(keys, tree);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, command] {
                if (_shortcut_allowed()) (this->*command)();
            });
        }
    };
    on_list(lesson_tree, &App::edit_selected_lesson, &App::delete_selected_lesson);
    on_list(payment_tree, &App::edit_selected_payment, &App::delete_selected_payment);
    on_list(image_tree, &App::open_selected_image, &App::delete_selected_image);
    // Selecting an attachment redraws its preview.
    if (image_tree) connect(image_tree, &QTreeWidget::itemSelectionChanged, this, &App::refresh_image_preview);

    // Button index i controls slot i + 1, matching the 1-based slots of set_profile_photo and
    // delete_profile_photo; a clicked slot opens the large view.
    if (PhotoCard* card = detail_pane->photo_card) {
        connect(card, &PhotoCard::slot_clicked, this, &App::show_profile_photo_large);
        for (int i = 0; i < card->change_buttons.size(); ++i) {
            connect(card->change_buttons[i], &QPushButton::clicked, this, [this, i] { set_profile_photo(i + 1); });
            connect(card->delete_buttons[i], &QPushButton::clicked, this, [this, i] { delete_profile_photo(i + 1); });
        }
    }
}

}  // namespace kelvora
