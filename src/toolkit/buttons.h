#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPushButton>

class QMenu;

namespace toolkit {

// A push button with a picture beside its text, and a second ("hot") picture while the mouse is
// over it.
class ImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit ImageButton(const QString &text, QWidget *parent = nullptr);

    // The picture goes right of the text unless the page clears this before SetImage.
    bool m_bRightImage = true;

    // Resource ids of the normal and the hot picture; 0 means none. A missing picture is no error.
    void SetImage(int normalId, int hotId = 0);
    void SetTooltip(const QString &text) { setToolTip(text); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void ShowPicture(bool hot);

    QPixmap m_normal;
    QPixmap m_hot;
};

// An image button that drops a pop-up menu from its lower-left corner. When an item is chosen its
// id becomes m_nMenuResult and Chosen() is emitted; a dismissed menu leaves the result 0 and
// emits nothing.
class MenuButton : public ImageButton {
    Q_OBJECT
public:
    explicit MenuButton(const QString &text, QWidget *parent = nullptr);

    // The menu is not owned.
    void SetMenu(QMenu *menu) { m_menu = menu; }
    int m_nMenuResult = 0;

signals:
    void Chosen();

private:
    void ShowMenu();

    QMenu *m_menu = nullptr;
};

// A flat icon button: the "in" icon while the mouse is over it or it is pressed, the "out" icon
// otherwise (the "in" icon always when there is no "out" icon); no text. Focus reached from the
// keyboard shows as an amber frame inside its edge, in every border mode.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit IconButton(QWidget *parent = nullptr);

    void SetIcon(int inId, int outId = 0);
    void SetIcon(const QPixmap &in, const QPixmap &out);
    // With the border off no frame is drawn in any state.
    void DrawBorder(bool draw);
    // Transparent: the parent's background shows behind the icon.
    void DrawTransparent(bool transparent);
    void SetTooltipText(const QString &text) { setToolTip(text); }

    bool IsHot() const { return m_hover || isDown(); }
    // True while the focus mark is drawn.
    bool ShowsFocus() const { return m_keyboardFocus && hasFocus(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPixmap m_in;
    QPixmap m_out;
    bool m_border = true;
    bool m_transparent = false;
    bool m_hover = false;
    bool m_keyboardFocus = false;
};

} // namespace toolkit
