#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace toolkit {

// The top-left corner that centres a window of the given size on area, moved inside bounds as far
// as the window fits (one larger than bounds keeps its top-left corner in them).
QPoint CentredPlace(const QRect &area, const QSize &size, const QRect &bounds);

// Puts a top-level window, before it shows, in the middle of its owner's window when that is shown,
// else in the middle of the work area of its screen.
void CentreOnOwner(QWidget *window);

// Keeps the window system's idea of where a top-level window stands and ours the same: after each
// show, once the window is on the screen, the place we hold is stated again. A framing window
// manager may take a window into its frame while its first place is still being reported; the
// report then gives the frame's corner in passing, and no later report corrects it until the user
// moves the window. Pop-up menus, drags and owned windows all go by that place.
void KeepPlaceAgreed(QWidget *window);

} // namespace toolkit
