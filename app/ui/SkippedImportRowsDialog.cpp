#include "ui/SkippedImportRowsDialog.h"

#include "shell/AppError.h"
#include "shell/UserDialogs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kelvora {

SkippedImportRowsDialog::SkippedImportRowsDialog(QWidget* parent, const ImportRecord& import,
                                                 std::vector<SkippedImportRow> rows, UserDialogs& dialogs)
    : QDialog(parent), import_(import), rows_(std::move(rows)), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("取込されなかった行"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    resize(640, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* intro = new QLabel(QStringLiteral("%1の取込（%2）で取り込まれなかった行: %3件\n"
                                            "行番号は見出しを1行目として数えています（空の行は数えません）。")
                                 .arg(import_time_text(import_.imported_at), import_.file_name)
                                 .arg(rows_.size()),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    row_tree = new QTreeWidget(this);
    row_tree->setAccessibleName(QStringLiteral("取込されなかった行の一覧"));
    row_tree->setHeaderLabels({QStringLiteral("行番号"), QStringLiteral("氏名・顧客名"), QStringLiteral("理由")});
    row_tree->setRootIsDecorated(false);
    row_tree->setUniformRowHeights(true);
    row_tree->header()->setSectionsMovable(false);
    row_tree->setColumnWidth(0, 70);
    row_tree->setColumnWidth(1, 200);
    row_tree->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    QList<QTreeWidgetItem*> items;
    for (const SkippedImportRow& row : rows_) {
        auto* item = new QTreeWidgetItem({QString::number(row.row_number), row.name, row.reason});
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    row_tree->addTopLevelItems(items);
    layout->addWidget(row_tree, 1);

    auto* buttons = new QHBoxLayout;
    save_button = new QPushButton(QStringLiteral("CSV保存"), this);
    save_button->setEnabled(!rows_.empty());
    close_button = new QPushButton(QStringLiteral("閉じる"), this);
    buttons->addWidget(save_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    connect(save_button, &QPushButton::clicked, this, &SkippedImportRowsDialog::save_csv);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
}

void SkippedImportRowsDialog::save_csv() {
    const QString suggested =
        QStringLiteral("取込されなかった行_%1.csv").arg(QFileInfo(import_.file_name).completeBaseName());
    QString path = dialogs_.save_file(QStringLiteral("取込されなかった行をCSVで保存"),
                                      QStringLiteral("CSVファイル (*.csv)"),
                                      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                      suggested, this);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    try {
        write_skipped_rows_csv(path, rows_);
    } catch (const std::exception& e) {
        dialogs_.show_error(QStringLiteral("保存エラー"),
                            QStringLiteral("CSVを保存できませんでした。\n\n") + error_message(e), this);
        return;
    }
    dialogs_.show_info(QStringLiteral("完了"),
                       QStringLiteral("CSVを保存しました。\n\n・%1").arg(QFileInfo(path).fileName()), this);
}

}  // namespace kelvora
