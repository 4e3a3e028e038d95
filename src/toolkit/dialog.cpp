#include "toolkit/dialog.h"

#include "toolkit/dialog_units.h"
#include "toolkit/wait_cursor.h"
#include "toolkit/window_place.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace toolkit {
namespace {

constexpr int kBorder = 1;

// Swallows Return, Enter and Escape on their way to any toolkit dialog or its controls: the
// default button is never pressed and Escape never closes a dialog. Other windows (message boxes,
// file dialogs) keep their keys.
class KeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
            return false;
        }
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
            return false;
        }
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (widget == nullptr || qobject_cast<Dialog *>(widget->window()) == nullptr) {
            return false;
        }
        // A control that handles every key itself (the browser view) sees its keys first.
        for (const QWidget *w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
            if (w->property("dotmOwnKeys").toBool()) {
                return false;
            }
        }
        return true;
    }
};

void InstallKeyFilterOnce() {
    static const char *const kInstalled = "dotmKeyFilterInstalled";
    if (qApp == nullptr || qApp->property(kInstalled).toBool()) {
        return;
    }
    qApp->installEventFilter(new KeyFilter(qApp));
    qApp->setProperty(kInstalled, true);
}

} // namespace

Dialog::Dialog(const char *templateName, int widthDlu, int heightDlu, Frame frame, QWidget *owner)
    : QDialog(owner) {
    InstallKeyFilterOnce();
    setObjectName(QString::fromLatin1(templateName));
    const Qt::WindowFlags kind = frame == Frame::Page ? Qt::Window : Qt::Dialog;
    setWindowFlags(kind | Qt::FramelessWindowHint);
    setSizeGripEnabled(false);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setGeometry(kBorder, kBorder, DluToPixelX(widthDlu), DluToPixelY(heightDlu));
    setFixedSize(m_client->width() + 2 * kBorder, m_client->height() + 2 * kBorder);
    KeepPlaceAgreed(this);
}

Dialog::~Dialog() = default;

void Dialog::PlaceWidget(QWidget *control, int id, const char *name, const QRect &place) {
    control->setParent(m_client);
    control->setObjectName(QString::fromLatin1(name));
    control->setProperty("controlId", id);
    control->setGeometry(place);
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        // No default button: Return must press nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    control->show();
}

void Dialog::reject() {}

void Dialog::setVisible(bool visible) {
    // A dialog nobody placed is centred by us before it first shows, so that the window is made
    // where it stands: moving a window that already exists makes the window system report the
    // move while the window manager frames it.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        CentreOnOwner(this);
    }
    QDialog::setVisible(visible);
}

int Dialog::exec() {
    const ModalCursorScope modal;
    return QDialog::exec();
}

void Dialog::OnCloseRequest() {
    m_closing = true;
    close();
    m_closing = false;
}

void Dialog::closeEvent(QCloseEvent *event) {
    if (m_closing) {
        event->accept();
        return;
    }
    event->ignore();
    OnCloseRequest();
}

void Dialog::paintEvent(QPaintEvent *event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Dialog::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The move starts once the pointer moves with the button held: a window manager asked to move
    // the window at the press may miss a quick click's release (a tap) and keep the window on the
    // pointer until the next click.
    m_pressed = true;
    m_pressPos = event->globalPosition().toPoint();
    m_dragOffset = m_pressPos - frameGeometry().topLeft();
}

void Dialog::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->globalPosition().toPoint();
    if (m_pressed && (event->buttons() & Qt::LeftButton) != 0 &&
        (at - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        // Let the window manager move the window where it can; move it by hand elsewhere.
        if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
            return;
        }
        m_dragging = true;
    }
    if (m_dragging) {
        move(at - m_dragOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void Dialog::mouseReleaseEvent(QMouseEvent *event) {
    m_pressed = false;
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

QWidget *Dialog::Control(int id) const {
    // Direct children only: the pages this one owns are below it too.
    const auto children = m_client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        const QVariant value = child->property("controlId");
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

} // namespace toolkit
