// A Qt generic plugin that plays the user of the installed programs in the end-to-end test. Qt
// loads it into every program started with QT_QPA_GENERIC_PLUGINS=kelvoradriver and
// QT_PLUGIN_PATH naming its folder, so the programs run exactly as built.
//
// KELVORA_DRIVER_RULES names a folder holding "<application name>.rules": one line per window
// the program is expected to show, in order: the window's class or title, then tab-separated
// actions, "click:<button or check box text>", "close" or "wait:<milliseconds>" (the actions after
// it wait, so that a screenshot can be taken). Every window shown is appended to the
// file KELVORA_DRIVER_REPORT as "<application>\t<class>\t<title>\t<outcome>", the outcome being
// "driven" (the next rule matched), "seen" (a window that asks nothing, left alone) or
// "unexpected" (a dialog no rule expected, rejected so that the program does not wait forever).
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGenericPlugin>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>

namespace {

constexpr int kActDelayMs = 30;
const char kDriven[] = "kelvora_window_driver_seen";

struct Rule {
    QString key;
    QStringList actions;
};

class WindowDriver : public QObject {
  public:
    explicit WindowDriver(QObject* parent) : QObject(parent) {
        const QString app = QCoreApplication::applicationName();
        report_ = qEnvironmentVariable("KELVORA_DRIVER_REPORT");
        QFile rules(qEnvironmentVariable("KELVORA_DRIVER_RULES") + u'/' + app + QStringLiteral(".rules"));
        if (rules.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(rules.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
                QStringList parts = line.split(u'\t');
                rules_.push_back({parts.takeFirst(), parts});
            }
        }
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            const Qt::WindowType type = window->windowType();
            if (window->isWindow() && type != Qt::ToolTip && type != Qt::Popup && !window->property(kDriven).toBool()) {
                window->setProperty(kDriven, true);
                QPointer<QWidget> guarded(window);
                QTimer::singleShot(kActDelayMs, this, [this, guarded] {
                    if (guarded && guarded->isVisible()) act(guarded);
                });
            }
        }
        return false;
    }

  private:
    void act(QWidget* window) {
        const QString cls = QString::fromLatin1(window->metaObject()->className());
        const QString title = window->windowTitle();
        if (!rules_.empty() && (rules_.front().key == cls || rules_.front().key == title)) {
            const Rule rule = rules_.front();
            rules_.pop_front();
            record(cls, title, QStringLiteral("driven"));
            perform_all(window, rule.actions);
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isModal()) {
            record(cls, title, QStringLiteral("unexpected"));
            dialog->reject();
        } else {
            record(cls, title, QStringLiteral("seen"));
        }
    }

    void perform_all(QPointer<QWidget> window, QStringList actions) {
        while (window && !actions.isEmpty()) {
            const QString action = actions.takeFirst();
            if (action.startsWith(QStringLiteral("wait:"))) {
                QTimer::singleShot(action.section(u':', 1).toInt(), this,
                                   [this, window, actions] { perform_all(window, actions); });
                return;
            }
            perform(window, action);
        }
    }

    static void perform(QWidget* window, const QString& action) {
        if (action == QStringLiteral("close")) {
            window->close();
            return;
        }
        const QString text = action.section(u':', 1);
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (QString(button->text()).remove(u'&') == text) {
                button->click();
                return;
            }
        }
    }

    void record(const QString& cls, const QString& title, const QString& outcome) const {
        QFile file(report_);
        if (!file.open(QIODevice::Append)) return;
        const QStringList fields{QCoreApplication::applicationName(), cls, title, outcome};
        file.write((fields.join(u'\t') + u'\n').toUtf8());
    }

    QString report_;
    std::deque<Rule> rules_;
};

class WindowDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowdriver.json")

  public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QStringLiteral("kelvoradriver"), Qt::CaseInsensitive) != 0) return nullptr;
        return new WindowDriver(nullptr);
    }
};

}  // namespace

#include "WindowDriver.moc"
