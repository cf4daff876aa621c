#include "ui/UiFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace kelvora {

QString ui_font_family() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        // In order of preference: the Windows UI faces, then the faces Linux distributions ship.
        const QStringList preferred = {QStringLiteral("Yu Gothic UI"),       QStringLiteral("Meiryo UI"),
                                       QStringLiteral("Noto Sans CJK JP"),   QStringLiteral("Noto Sans JP"),
                                       QStringLiteral("Source Han Sans JP"), QStringLiteral("IPAexGothic"),
                                       QStringLiteral("IPAGothic"),          QStringLiteral("TakaoPGothic"),
                                       QStringLiteral("VL PGothic")};
        for (const QString& name : preferred) {
            if (families.contains(name, Qt::CaseInsensitive)) return name;
        }
        const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
        for (const QString& name : japanese) {
            if (!name.contains(QLatin1String("Serif"), Qt::CaseInsensitive) &&
                !name.contains(QLatin1String("Mincho"), Qt::CaseInsensitive))
                return name;
        }
        return japanese.isEmpty() ? QApplication::font().family() : japanese.first();
    }();
    return family;
}

QFont ui_font(qreal point_size, bool bold) {
    QFont font = QApplication::font();
    font.setFamilies({ui_font_family()});
    if (point_size > 0) font.setPointSizeF(point_size);
    font.setBold(bold);
    return font;
}

}  // namespace kelvora
