#pragma once

#include <QPixmap>

namespace toolkit {

// The picture of resource id (":/res/<id>.png"); a null pixmap when the program carries none.
QPixmap LoadImage(int id);

} // namespace toolkit
