/*
 * Loads resource pixmaps by number, choosing the @2x file on screens scaled above 1.
 */
#include "toolkit/images.h"

#include <QGuiApplication>
#include <QString>

namespace toolkit {

QPixmap LoadImage(int id) {
    return LoadImage(id, qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0);
}

QPixmap LoadImage(int id, qreal devicePixelRatio) {
    if (devicePixelRatio > 1.0) {
        QPixmap sharp(QStringLiteral(":/res/%1@2x.png").arg(id));
        // When no @2x file exists, the plain picture is used even on a scaled screen.
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(QStringLiteral(":/res/%1.png").arg(id));
}

} // namespace toolkit
