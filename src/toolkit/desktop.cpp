#include "toolkit/desktop.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QProcess>

#include <memory>

namespace toolkit {
namespace {

// A desktop without a handler for a type is asked nothing more: xdg-open would hand the file to a
// browser or to nothing at all, without a word.
class SystemDesktop : public Desktop {
public:
    bool HasHandler(const QString &path) override {
        const QString type = QMimeDatabase().mimeTypeForFile(path).name();
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
        if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit ||
            query.exitCode() != 0) {
            query.kill();
            query.waitForFinished(1000);
            return false;
        }
        return !query.readAllStandardOutput().trimmed().isEmpty();
    }

    void Open(const QString &path, std::function<void()> failed) override {
        // Some desktops' xdg-open waits for the viewer: never wait for it here.
        auto *opener = new QProcess(QCoreApplication::instance());
        auto onFailure = std::make_shared<std::function<void()>>(std::move(failed));
        QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, onFailure](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                opener->deleteLater();
                (*onFailure)();
            }
        });
        QObject::connect(opener, &QProcess::finished, opener,
                         [opener, onFailure](int exitCode, QProcess::ExitStatus status) {
                             opener->deleteLater();
                             if (status != QProcess::NormalExit || exitCode != 0) {
                                 (*onFailure)();
                             }
                         });
        opener->start(QStringLiteral("xdg-open"), {path});
    }
};

Desktop *g_desktop = nullptr;

} // namespace

Desktop &CurrentDesktop() {
    if (g_desktop != nullptr) {
        return *g_desktop;
    }
    static SystemDesktop system;
    return system;
}

void SetDesktop(Desktop *desktop) {
    g_desktop = desktop;
}

} // namespace toolkit
