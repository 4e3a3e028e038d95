#pragma once

#include <QString>

#include <functional>

namespace toolkit {

// The desktop's applications for files, as far as the program asks for them: whether one is set
// for a file's type, and the hand-over of a file to it. User-interface thread only.
class Desktop {
public:
    virtual ~Desktop() = default;
    // True when the desktop names an application for the type of the file at path.
    virtual bool HasHandler(const QString &path) = 0;
    // Opens path with that application. failed runs on the user-interface thread, perhaps later,
    // when the opening fails; it is never called once the opening has worked.
    virtual void Open(const QString &path, std::function<void()> failed) = 0;
};

// The desktop in use: the system's (xdg-mime, xdg-open) unless SetDesktop gave another.
Desktop &CurrentDesktop();
// Test seam: desktop is not owned; nullptr restores the system's.
void SetDesktop(Desktop *desktop);

} // namespace toolkit
