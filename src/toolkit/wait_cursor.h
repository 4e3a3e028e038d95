#pragma once

namespace toolkit {

// The wait cursor of a handler that works on the user-interface thread: shown while at least one
// WaitCursor lives, and hidden while a modal window is open (every ModalQueue call and
// Dialog::exec hold a ModalCursorScope), so the user never meets a busy cursor over a dialog that
// waits for him. User-interface thread only.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Held for the life of a modal window: any wait cursor steps aside until it closes.
class ModalCursorScope {
public:
    ModalCursorScope();
    ~ModalCursorScope();
    ModalCursorScope(const ModalCursorScope &) = delete;
    ModalCursorScope &operator=(const ModalCursorScope &) = delete;
};

// True while the wait cursor shows.
bool WaitCursorShown();

} // namespace toolkit
