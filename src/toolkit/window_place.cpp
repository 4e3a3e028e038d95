#include "toolkit/window_place.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace toolkit {
namespace {

int Fit(int wanted, int length, int low, int span) {
    // max before min: a window longer than the span keeps its start at low.
    return std::max(low, std::min(wanted, low + span - length));
}

class PlaceKeeper : public QObject {
public:
    explicit PlaceKeeper(QWidget *window) : QObject(window), m_window(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Show) {
            m_pending = true;
            QWindow *handle = m_window->windowHandle();
            if (handle != nullptr && handle != m_handle) {
                m_handle = handle;
                handle->installEventFilter(this);
            }
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_pending && m_handle->isExposed()) {
            m_pending = false;
            // After the expose is served: restating the place while it is delivered would move
            // the window inside its own paint.
            QMetaObject::invokeMethod(this, [this] { StatePlace(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void StatePlace() {
        if (!m_window->isVisible() || m_handle.isNull()) {
            return;
        }
        // The widget holds the place we asked for or the last one reported; when the window's own
        // record differs, the window asks for that place again, which corrects its record at once
        // and brings a fresh report from the window manager. When both agree, nothing is sent.
        const QPoint held = m_window->geometry().topLeft();
        if (m_handle->geometry().topLeft() != held) {
            m_handle->setPosition(held);
        }
    }

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    bool m_pending = false;
};

} // namespace

QPoint CentredPlace(const QRect &area, const QSize &size, const QRect &bounds) {
    const int x = area.x() + (area.width() - size.width()) / 2;
    const int y = area.y() + (area.height() - size.height()) / 2;
    return {Fit(x, size.width(), bounds.x(), bounds.width()), Fit(y, size.height(), bounds.y(), bounds.height())};
}

void CentreOnOwner(QWidget *window) {
    const QWidget *owner = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
    const bool onOwner = owner != nullptr && owner->isVisible() && !owner->isMinimized();
    const QScreen *screen = onOwner ? owner->screen() : window->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect bounds = screen->availableGeometry();
    const QRect area = onOwner ? owner->frameGeometry() : bounds;
    window->move(CentredPlace(area, window->frameGeometry().size(), bounds));
}

void KeepPlaceAgreed(QWidget *window) {
    new PlaceKeeper(window);
}

} // namespace toolkit
