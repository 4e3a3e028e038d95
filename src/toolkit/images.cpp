#include "toolkit/images.h"

#include <QString>

namespace toolkit {

QPixmap LoadImage(int id) {
    return QPixmap(QStringLiteral(":/res/%1.png").arg(id));
}

} // namespace toolkit
