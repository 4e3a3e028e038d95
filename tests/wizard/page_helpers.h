#pragma once

// What the page tests share: a page's controls by their template names, clicks on them, and the
// work folder a run leaves under TMPDIR.

#include "app/work_folder.h"
#include "platform/folder.h"

#include <QString>
#include <QTest>
#include <QWidget>

inline const QString kPleaseWait = QStringLiteral("Please wait while process is running.");

// The control named name on page's client area; a missing control ends the test program.
template <class Control> Control *Find(const QWidget *page, const char *name) {
    Control *control = page->findChild<QWidget *>(QStringLiteral("client"), Qt::FindDirectChildrenOnly)
                           ->findChild<Control *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    if (control == nullptr) {
        qFatal("no control %s on %s", name, qPrintable(page->objectName()));
    }
    return control;
}

inline void Click(const QWidget *page, const char *name) {
    QTest::mouseClick(Find<QWidget>(page, name), Qt::LeftButton);
}

// The data of a test run once per recovery mode: the column "mode", 1 Standard and 2 Advanced.
inline void AddRecoveryModeRows() {
    QTest::addColumn<int>("mode");
    QTest::newRow("standard") << 1;
    QTest::newRow("advanced") << 2;
}

inline bool WorkFolderExists() {
    return platform::IsDirectory(UserWorkFolderPath());
}
