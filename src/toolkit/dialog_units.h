#pragma once

#include <QRect>

namespace toolkit {

// Dialog units of the 8-point shell dialog font at 96 dpi: 1.5 px across, 1.625 px down. Each edge is
// converted on its own, as the window system maps a dialog rectangle, so neighbours stay flush.
constexpr int DluToPixelX(int dlu) {
    return (dlu * 3 + 1) / 2;
}
constexpr int DluToPixelY(int dlu) {
    return (dlu * 13 + 4) / 8;
}

inline QRect DluRect(int x, int y, int width, int height) {
    const int left = DluToPixelX(x);
    const int top = DluToPixelY(y);
    return QRect(left, top, DluToPixelX(x + width) - left, DluToPixelY(y + height) - top);
}

} // namespace toolkit
