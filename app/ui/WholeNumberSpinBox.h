#pragma once

#include <QAbstractSpinBox>

namespace kelvora {

// A spin box whose text is whatever the user types: the arrows step within the range, but typing
// is not corrected, so that the caller can read "５", " 12 " or 500 itself and refuse "1.5" with
// its own message instead of having the box silently change it.
class WholeNumberSpinBox : public QAbstractSpinBox {
    Q_OBJECT

  public:
    WholeNumberSpinBox(qint64 minimum, qint64 maximum, QWidget* parent = nullptr);

    QString value_text() const;
    void set_value_text(const QString& text);

    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;

  private:
    qint64 minimum_;
    qint64 maximum_;
};

}  // namespace kelvora
