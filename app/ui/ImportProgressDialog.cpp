#include "ui/ImportProgressDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>

#include <limits>

namespace kelvora {

ImportProgressDialog::ImportProgressDialog(QWidget* parent, std::chrono::milliseconds interval,
                                           std::chrono::milliseconds show_after)
    : dialog_(new QProgressDialog(parent)), interval_(interval), show_after_(show_after) {
    dialog_->setWindowTitle(QStringLiteral("Excel / CSV 取込"));
    dialog_->setCancelButtonText(QStringLiteral("キャンセル"));
    dialog_->setWindowModality(Qt::WindowModal);
    // Shown by row_reached once the import has run a while, never by the dialog's own timer.
    dialog_->setMinimumDuration(std::numeric_limits<int>::max());
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumWidth(420);
    dialog_->reset();
    dialog_->hide();
    since_start_.start();
}

ImportProgressDialog::~ImportProgressDialog() {
    delete dialog_.data();
}

QString ImportProgressDialog::progress_text(int done, int total, const QString& name) {
    return QStringLiteral("取込中… %1 / %2件\n%3").arg(done).arg(total).arg(name);
}

bool ImportProgressDialog::row_reached(int done, int total, const QString& name) {
    if (!dialog_ || cancelled_) return !cancelled_;
    if (since_update_.isValid() && since_update_.elapsed() < interval_.count()) return true;
    since_update_.start();
    dialog_->setMaximum(total);
    dialog_->setValue(done);
    dialog_->setLabelText(progress_text(done, total, name));
    if (!dialog_->isVisible() && since_start_.elapsed() >= show_after_.count()) dialog_->show();
    // Paints the dialog and the window behind it, and takes the cancel button's click. Until the
    // dialog blocks the window, clicks and keys wait: a command started from the window now could
    // commit the import's open transaction half-way.
    QCoreApplication::processEvents(dialog_->isVisible() ? QEventLoop::AllEvents
                                                         : QEventLoop::ExcludeUserInputEvents);
    cancelled_ = dialog_ && dialog_->wasCanceled();
    return !cancelled_;
}

}  // namespace kelvora
