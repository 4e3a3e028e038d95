/*
 * Three button kinds built on Qt buttons. ImageButton and MenuButton swap between a normal and a
 * hot icon on mouse enter and leave; MenuButton also drops a menu through ModalQueue and emits
 * Chosen for a picked item. IconButton paints itself: a background unless transparent, a centred
 * icon picked by hover or press, a highlight border while hot, and a rounded focus frame. The
 * frame shows only when focus came from the keyboard.
 */
#include "toolkit/buttons.h"

#include "toolkit/images.h"
#include "toolkit/modal_queue.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QPainter>

namespace toolkit {

ImageButton::ImageButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    // Not auto-default, so getting focus in a dialog does not make this the button Return presses.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
}

// An id of 0 gives a null picture. RightToLeft layout puts the icon right of the text. The icon
// size follows the normal picture in device-independent pixels. underMouse() makes a button
// already under the mouse show its hot picture at once.
void ImageButton::SetImage(int normalId, int hotId) {
    m_normal = normalId != 0 ? LoadImage(normalId) : QPixmap();
    m_hot = hotId != 0 ? LoadImage(hotId) : QPixmap();
    setLayoutDirection(m_bRightImage ? Qt::RightToLeft : Qt::LeftToRight);
    if (!m_normal.isNull()) {
        setIconSize(m_normal.deviceIndependentSize().toSize());
    }
    ShowPicture(underMouse());
}

void ImageButton::ShowPicture(bool hot) {
    // With no hot picture, the normal one is used while hot; with neither, the icon is cleared.
    const QPixmap &picture = hot && !m_hot.isNull() ? m_hot : m_normal;
    setIcon(picture.isNull() ? QIcon() : QIcon(picture));
}

void ImageButton::enterEvent(QEnterEvent *event) {
    ShowPicture(true);
    QPushButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent *event) {
    ShowPicture(false);
    QPushButton::leaveEvent(event);
}

MenuButton::MenuButton(const QString &text, QWidget *parent) : ImageButton(text, parent) {
    connect(this, &QPushButton::clicked, this, &MenuButton::ShowMenu);
}

void MenuButton::ShowMenu() {
    // The menu opens at the button's lower-left corner in global coordinates. setDown(false)
    // clears the pressed look left from the click, and a result of 0 (dismissed) emits nothing.
    m_nMenuResult = ModalQueue::PopupMenu(m_menu, mapToGlobal(rect().bottomLeft()));
    setDown(false);
    if (m_nMenuResult != 0) {
        emit Chosen();
    }
}

IconButton::IconButton(QWidget *parent) : QAbstractButton(parent) {
    // WA_Hover makes hover changes repaint; StrongFocus lets both Tab and a click give focus.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void IconButton::SetIcon(int inId, int outId) {
    SetIcon(inId != 0 ? LoadImage(inId) : QPixmap(), outId != 0 ? LoadImage(outId) : QPixmap());
}

void IconButton::SetIcon(const QPixmap &in, const QPixmap &out) {
    m_in = in;
    m_out = out;
    update();
}

void IconButton::DrawBorder(bool draw) {
    m_border = draw;
    update();
}

void IconButton::DrawTransparent(bool transparent) {
    m_transparent = transparent;
    setAutoFillBackground(!transparent);
    update();
}

QSize IconButton::sizeHint() const {
    // With no "in" icon the hint is 16 by 16.
    return m_in.isNull() ? QSize(16, 16) : m_in.deviceIndependentSize().toSize();
}

void IconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (!m_transparent) {
        painter.fillRect(rect(), palette().color(QPalette::Button));
    }
    // Hot (hovered or pressed) or with no "out" icon, the "in" icon is drawn, centred in the
    // button.
    const QPixmap &icon = IsHot() || m_out.isNull() ? m_in : m_out;
    if (!icon.isNull()) {
        const QSize size = icon.deviceIndependentSize().toSize();
        const QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
        painter.drawPixmap(at, icon);
    }
    if (m_border && IsHot()) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (ShowsFocus()) {
        // The amber of a focused push button, a little inside so it never merges with a border.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 2.0, 2.0);
    }
}

void IconButton::focusInEvent(QFocusEvent *event) {
    // As on the classic desktop, Tab shows the mark and a click gives focus without it; the
    // window's return keeps what the button had.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        m_keyboardFocus = true;
        break;
    case Qt::MouseFocusReason:
        m_keyboardFocus = false;
        break;
    default:
        break;
    }
    QAbstractButton::focusInEvent(event);
    update();
}

// m_keyboardFocus is kept on focus out, so focus returning with the window shows the mark again.
// Meanwhile ShowsFocus is false because hasFocus is false.
void IconButton::focusOutEvent(QFocusEvent *event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

void IconButton::enterEvent(QEnterEvent *event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace toolkit
