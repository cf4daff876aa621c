/*
 * Builds a modal, fixed-size, stay-on-top chooser with one radio button per entry of
 * BUSINESS_TEMPLATE_INFO, preselecting current_id when it is a known template id and "general"
 * otherwise. The answer lives in chosen_: confirm stores the checked id, the cancel button clears
 * it, and reject stores "general" or clears it according to first_run_. Clicks on a description
 * label reach eventFilter, which checks the radio button recorded for that label in descriptions_.
 * After showing, a short timer raises the window and puts the focus on the checked button.
 */
#include "ui/BusinessTemplateDialog.h"

#include "config/BusinessTemplates.h"
#include "config/TemplateChoice.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace kelvora {

namespace {

// Fallback id for an unknown current_id, for confirming with nothing checked and for closing at
// first run.
const QString kGeneral = QStringLiteral("general");
constexpr int kDescriptionIndent = 25;
// Each description gets a fixed width of 25 + 560 = 585 pixels, its text starting 25 pixels in, so
// every word-wrapped description has the same width.
constexpr int kDescriptionWidth = 560;
// Long enough for the window manager to have mapped the window, so raising it sticks.
constexpr std::chrono::milliseconds kFrontDelay{20};

}  // namespace

BusinessTemplateDialog::BusinessTemplateDialog(const QString& current_id, bool first_run, QWidget* parent)
    : QDialog(parent), first_run_(first_run), group_(new QButtonGroup(this)) {
    setWindowTitle(BUSINESS_TEMPLATE_DIALOG_TITLE);
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(0);
    // A fixed-size layout makes the window non-resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(BUSINESS_TEMPLATE_DIALOG_HEADING, this);
    QFont heading_font = heading->font();
    heading_font.setBold(true);
    heading_font.setPointSize(12);
    heading->setFont(heading_font);
    layout->addWidget(heading);
    layout->addSpacing(8);

    auto* note =
        new QLabel(QStringLiteral("選択したテンプレートに合わせて、表示項目や履歴名を切り替えます。\n"
                                  "テンプレートを変更しても登録済みデータは削除されません。"),
                   this);
    layout->addWidget(note);
    layout->addSpacing(12);

    const QString preselected = business_template_ids().contains(current_id) ? current_id : kGeneral;
    QPalette description_palette = palette();
    description_palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#555555")));
    // Adds the 2-pixel gap between entries but not before the first.
    bool first = true;
    for (const BusinessTemplateInfo& info : BUSINESS_TEMPLATE_INFO()) {
        if (!first) layout->addSpacing(2);
        first = false;
        auto* radio = new QRadioButton(info.name, this);
        group_->addButton(radio);
        choices_.insert(info.id, radio);
        // The button group is exclusive, so at most one radio is checked; if the preselected id
        // has no entry, none is.
        radio->setChecked(info.id == preselected);
        layout->addWidget(radio);

        auto* description = new QLabel(info.description, this);
        description->setWordWrap(true);
        description->setContentsMargins(kDescriptionIndent, 0, 0, 0);
        description->setFixedWidth(kDescriptionIndent + kDescriptionWidth);
        description->setPalette(description_palette);
        // Clicking the description picks its template, as users expect of a choice list.
        description->installEventFilter(this);
        descriptions_.insert(description, radio);
        layout->addWidget(description);
    }

    layout->addSpacing(12);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    confirm_ = new QPushButton(
        first_run ? QStringLiteral("このテンプレートで開始") : QStringLiteral("このテンプレートに変更"),
        this);
    confirm_->setDefault(true);
    buttons->addWidget(confirm_);
    connect(confirm_, &QPushButton::clicked, this, &BusinessTemplateDialog::confirm);
    // The cancel button exists only outside first run, which is why cancel_button() can be
    // nullptr.
    if (!first_run) {
        cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
        buttons->addWidget(cancel_);
        // Calls the base reject directly; since the button exists only outside first run, this
        // matches what the override would do.
        connect(cancel_, &QPushButton::clicked, this, [this] {
            chosen_.reset();
            QDialog::reject();
        });
    }
    layout->addLayout(buttons);

    // Centred on the screen from the size the layout asks for.
    adjustSize();
    // Without a parent the primary screen is used; with no screen at all the window keeps its
    // default position.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = sizeHint();
        // For an available area of 1920x1040 at the origin (centre 959,519) and a 600x400 hint,
        // the window's corner goes to 659,319.
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

// choices_ is ordered by id and the group is exclusive, so this returns the single checked id or
// "" when none is checked.
QString BusinessTemplateDialog::selected_id() const {
    for (auto it = choices_.cbegin(); it != choices_.cend(); ++it) {
        if (it.value()->isChecked()) return it.key();
    }
    return QString();
}

void BusinessTemplateDialog::confirm() {
    const QString id = selected_id();
    // Confirming with nothing checked still yields "general", never an empty id.
    chosen_ = id.isEmpty() ? kGeneral : id;
    accept();
}

void BusinessTemplateDialog::reject() {
    // The close button and Escape: at first start the program needs a template, so the default
    // one is taken; otherwise closing cancels.
    if (first_run_) {
        chosen_ = kGeneral;
    } else {
        chosen_.reset();
    }
    QDialog::reject();
}

void BusinessTemplateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The timer has this as its context, so it does not fire once the dialog is destroyed.
    QTimer::singleShot(kFrontDelay, this, &BusinessTemplateDialog::bring_to_front);
}

void BusinessTemplateDialog::bring_to_front() {
    raise();
    activateWindow();
    // With no radio checked the focus falls back to the confirm button.
    if (QAbstractButton* checked = group_->checkedButton()) {
        checked->setFocus(Qt::ActiveWindowFocusReason);
    } else {
        confirm_->setFocus(Qt::ActiveWindowFocusReason);
    }
}

// Only a mouse release on a registered description label is consumed, which stops the label itself
// handling it; all other events and objects go to the base filter.
bool BusinessTemplateDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (QRadioButton* radio = descriptions_.value(watched)) {
            radio->setChecked(true);
            radio->setFocus(Qt::MouseFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kelvora
