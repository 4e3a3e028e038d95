#pragma once

#include <QPixmap>

namespace toolkit {

// The picture of resource id for the application's screens: ":/res/<id>.png", or its twice as
// large "@2x" rendering (device pixel ratio 2) when a screen is scaled above 1. Sizes on the page
// are deviceIndependentSize(). A null pixmap when the program carries none.
QPixmap LoadImage(int id);
// The same for a given device pixel ratio.
QPixmap LoadImage(int id, qreal devicePixelRatio);

} // namespace toolkit
