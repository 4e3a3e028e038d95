/*
 * Counts live WaitCursor objects and open modal scopes in one shared state. Each constructor and
 * destructor changes a count and calls Sync, which shows the override wait cursor only while some
 * waiter and no modal scope lives, pushing or popping at most one.
 */
#include "toolkit/wait_cursor.h"

#include <QApplication>

namespace toolkit {
namespace {

struct CursorState {
    int waiters = 0;
    int modals = 0;
    bool shown = false;
};

CursorState &State() {
    static CursorState state;
    return state;
}

// One override cursor at most, pushed and popped only here.
void Sync() {
    CursorState &s = State();
    const bool wanted = s.waiters > 0 && s.modals == 0;
    // Without an application instance nothing is pushed and shown stays unchanged, so the next
    // count change catches up.
    if (wanted == s.shown || QCoreApplication::instance() == nullptr) {
        return;
    }
    if (wanted) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
    s.shown = wanted;
}

} // namespace

WaitCursor::WaitCursor() {
    ++State().waiters;
    Sync();
}

WaitCursor::~WaitCursor() {
    --State().waiters;
    Sync();
}

ModalCursorScope::ModalCursorScope() {
    ++State().modals;
    Sync();
}

ModalCursorScope::~ModalCursorScope() {
    --State().modals;
    Sync();
}

bool WaitCursorShown() {
    return State().shown;
}

} // namespace toolkit
