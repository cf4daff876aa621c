#include "UninstallProgress.h"

#include "FrontPlacement.h"
#include "InstallerConstants.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>

namespace kelvora::installer {

namespace {

constexpr int kMargin = 20;
constexpr int kTextWidth = 480;
constexpr int kBarWidth = 460;
// Long enough to come up in front of whatever the user clicked, short enough not to cover the
// windows the user turns to while it works.
constexpr std::chrono::milliseconds kOnTopFor{600};

}  // namespace

UninstallProgress::UninstallProgress(QWidget* root) : QDialog(root) {
    setWindowTitle(UNINSTALL_WINDOW_TITLE);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    line_ = new QLabel(QStringLiteral("アンインストールを開始しています…"), this);
    line_->setWordWrap(true);
    line_->setFixedWidth(kTextWidth);
    layout->addWidget(line_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(kBarWidth);
    bar_->setAccessibleName(QStringLiteral("進行状況"));
    layout->addWidget(bar_);

    center_on_screen(this);
    bring_to_front(this);
    QPointer<UninstallProgress> guarded(this);
    QTimer::singleShot(kOnTopFor, this, [guarded] {
        // Through the native window, which changes the flag without hiding and showing again.
        if (guarded && guarded->windowHandle())
            guarded->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
    });
    QApplication::processEvents();
}

QString UninstallProgress::text() const {
    return line_->text();
}

void UninstallProgress::set_text(const QString& text) {
    line_->setText(text);
    QApplication::processEvents();
}

}  // namespace kelvora::installer
