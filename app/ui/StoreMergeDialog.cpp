#include "ui/StoreMergeDialog.h"

#include "config/ConfigQueries.h"
#include "config/ConfigSanitizer.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvora {

namespace {

QString table_label(const QString& table) {
    if (table == QLatin1String("contacts")) return QStringLiteral("連絡履歴");
    if (table == QLatin1String("lessons")) return QStringLiteral("履歴");
    if (table == QLatin1String("payments")) return QStringLiteral("入出金");
    if (table == QLatin1String("customer_images")) return QStringLiteral("添付画像");
    return QStringLiteral("顧客");
}

QString kind_text(MergeConflict::Kind kind) {
    switch (kind) {
        case MergeConflict::Kind::ThisPcDeleted:
            return QStringLiteral("このPCで削除、別PCで変更");
        case MergeConflict::Kind::OtherPcDeleted:
            return QStringLiteral("このPCで変更、別PCで削除");
        case MergeConflict::Kind::BothChanged:
            break;
    }
    return QStringLiteral("両方のPCで変更");
}

QLabel* cell(const QString& text, bool header = false) {
    auto* label = new QLabel(text.isEmpty() ? QStringLiteral("（空欄）") : text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (header) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    } else if (text.isEmpty()) {
        label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    }
    return label;
}

}  // namespace

QString StoreMergeDialog::counts_text(const MergeCounts& c) {
    QStringList parts;
    const auto add = [&](const char* what, int n) {
        if (n > 0) parts << QStringLiteral("%1 %2件").arg(QString::fromUtf8(what)).arg(n);
    };
    add("顧客の追加", c.customers_added);
    add("顧客の変更", c.customers_changed);
    add("顧客の削除", c.customers_deleted);
    add("履歴の追加", c.entries_added);
    add("履歴の変更", c.entries_changed);
    add("履歴の削除", c.entries_deleted);
    add("添付画像の追加", c.images_added);
    add("添付画像の変更", c.images_changed);
    add("添付画像の削除", c.images_deleted);
    return parts.isEmpty() ? QStringLiteral("変更なし") : parts.join(QStringLiteral("、"));
}

QString StoreMergeDialog::field_label_for(const ConfigDoc& config, const QString& table, const QString& key) {
    if (key == QLatin1String("entries")) return QStringLiteral("履歴・添付画像");
    if (table == QLatin1String("students")) {
        const QString field = key.startsWith(QLatin1String("custom:")) ? key.mid(7) : key;
        const ConfigDoc fields = field_map(config);
        const auto it = fields.find(field.toStdString());
        if (it != fields.end()) return field_label(*it);
        if (key == QLatin1String("profile_photo")) return QStringLiteral("顔写真1");
        if (key.startsWith(QLatin1String("profile_photo"))) return QStringLiteral("顔写真") + key.right(1);
        return field;
    }
    if (table == QLatin1String("customer_images")) {
        if (key == QLatin1String("file_name")) return QStringLiteral("ファイル名");
        if (key == QLatin1String("relative_path")) return QStringLiteral("保存場所");
        if (key == QLatin1String("caption")) return QStringLiteral("説明");
        return key;
    }
    // History columns by the names the configuration gives them.
    QString column = key;
    if (key.endsWith(QLatin1String("_date"))) column = QStringLiteral("date");
    if (key == QLatin1String("contact_type")) column = QStringLiteral("type");
    if (key == QLatin1String("next_plan")) column = QStringLiteral("next");
    const ConfigDoc labels = history_labels(config, table);
    const auto it = labels.find(column.toStdString());
    return it != labels.end() ? config_text(*it) : key;
}

StoreMergeDialog::StoreMergeDialog(QWidget* parent, MergePlan plan, ConfigDoc config)
    : QDialog(parent), plan_(std::move(plan)) {
    setWindowTitle(QStringLiteral("別PCの変更と統合"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "このソフトを起動している間に、別のPCがOneDrive側の顧客データを保存しました。\n"
        "両方のPCの変更を1つに統合して保存できます。統合する前の両方のデータはバックアップに残ります。"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* summary = new QGroupBox(QStringLiteral("起動してからの変更"));
    auto* grid = new QGridLayout(summary);
    this_pc_summary = new QLabel(counts_text(plan_.this_pc));
    other_pc_summary = new QLabel(counts_text(plan_.other_pc));
    for (QLabel* l : {this_pc_summary, other_pc_summary})
        l->setWordWrap(true);
    auto* this_label = new QLabel(QStringLiteral("このPC:"));
    auto* other_label = new QLabel(QStringLiteral("別PC:"));
    this_label->setBuddy(this_pc_summary);
    other_label->setBuddy(other_pc_summary);
    this_pc_summary->setAccessibleName(QStringLiteral("このPC"));
    other_pc_summary->setAccessibleName(QStringLiteral("別PC"));
    grid->addWidget(this_label, 0, 0);
    grid->addWidget(this_pc_summary, 0, 1);
    grid->addWidget(other_label, 1, 0);
    grid->addWidget(other_pc_summary, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(summary);

    if (plan_.conflicts.empty()) {
        auto* none = new QLabel(QStringLiteral("両方のPCが同じ記録を変更した箇所はありません。そのまま統合できます。"));
        none->setWordWrap(true);
        layout->addWidget(none);
    } else {
        auto* explain = new QLabel(
            QStringLiteral("次の記録は両方のPCで変更されています（%1件）。残す内容を記録ごとに選んでください。\n"
                           "片方のPCだけが変更した項目は、選ばなくても統合されます。")
                .arg(plan_.conflicts.size()));
        explain->setWordWrap(true);
        layout->addWidget(explain);
        auto* body = new QWidget;
        auto* list = new QVBoxLayout(body);
        for (const MergeConflict& c : plan_.conflicts) {
            QString title = c.table == QLatin1String("students")
                                ? QStringLiteral("顧客 %1（ID %2）").arg(c.customer_name).arg(c.id)
                                : QStringLiteral("%1（%2 さん）").arg(table_label(c.table), c.customer_name);
            auto* box = new QGroupBox(title + QStringLiteral(" — ") + kind_text(c.kind));
            auto* rows = new QGridLayout(box);
            rows->addWidget(cell(QStringLiteral("項目"), true), 0, 0);
            rows->addWidget(cell(QStringLiteral("このPCの内容"), true), 0, 1);
            rows->addWidget(cell(QStringLiteral("別PCの内容"), true), 0, 2);
            int r = 1;
            for (const MergeFieldDifference& d : c.fields) {
                rows->addWidget(cell(field_label_for(config, c.table, d.key)), r, 0);
                const bool deleted_here = c.kind == MergeConflict::Kind::ThisPcDeleted;
                const bool deleted_there = c.kind == MergeConflict::Kind::OtherPcDeleted;
                rows->addWidget(cell(deleted_here ? QStringLiteral("（削除）") : d.this_pc), r, 1);
                rows->addWidget(cell(deleted_there ? QStringLiteral("（削除）") : d.other_pc), r, 2);
                ++r;
            }
            auto* group = new QButtonGroup(box);
            auto* mine = new QRadioButton(QStringLiteral("このPCの内容"));
            auto* theirs = new QRadioButton(QStringLiteral("別PCの内容"));
            group->addButton(mine, 0);
            group->addButton(theirs, 1);
            (c.preset == MergeSide::ThisPc ? mine : theirs)->setChecked(true);
            auto* pick = new QHBoxLayout;
            pick->addWidget(new QLabel(QStringLiteral("残す内容:")));
            pick->addWidget(mine);
            pick->addWidget(theirs);
            pick->addStretch(1);
            rows->addLayout(pick, r, 0, 1, 3);
            // The same columns in every record, so the versions line up down the list.
            rows->setColumnMinimumWidth(0, 130);
            rows->setColumnStretch(1, 1);
            rows->setColumnStretch(2, 1);
            choices.push_back(group);
            list->addWidget(box);
        }
        list->addStretch(1);
        conflict_area = new QScrollArea;
        conflict_area->setWidgetResizable(true);
        conflict_area->setWidget(body);
        conflict_area->setMinimumHeight(260);
        layout->addWidget(conflict_area, 1);
    }

    auto* buttons = new QDialogButtonBox;
    merge_button = buttons->addButton(QStringLiteral("統合して保存"), QDialogButtonBox::AcceptRole);
    decline_button = buttons->addButton(QStringLiteral("統合しない"), QDialogButtonBox::RejectRole);
    merge_button->setDefault(true);
    merge_button->setAutoDefault(true);
    decline_button->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(merge_button, &QPushButton::clicked, this, [this] {
        std::vector<MergeSide> out;
        for (const QButtonGroup* g : choices)
            out.push_back(g->checkedId() == 1 ? MergeSide::OtherPc : MergeSide::ThisPc);
        result = std::move(out);
        accept();
    });
    connect(decline_button, &QPushButton::clicked, this, &QDialog::reject);
    resize(760, plan_.conflicts.empty() ? 300 : 620);
}

std::optional<std::vector<MergeSide>> StoreMergeDialogDecider::decide(const MergePlan& plan) {
    return dialogs_.decide_store_merge(plan, config_, parent_);
}

}  // namespace kelvora
