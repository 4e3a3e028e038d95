#pragma once

#include "platform/progress.h"

#include <string>

class CSingleInstanceMutex;

// Name the program once gave the framework for its settings; nothing is stored under it.
inline constexpr const char *kRegistryKey = "KorvanelDotmRepFullv2.0";
// The help file, looked for beside the executable.
inline constexpr const char *kHelpFileName = "Korvanel Dotm Repair.chm";
// The same help as HTML pages ("index.htm" first), in this folder beside the help file.
inline constexpr const char *kHelpPagesFolder = "dotm-repair-help";

// The application object: the state the pages and the runs share, the start-up and the two
// commands of the Help menu. One object, theApp, for the life of the process.
class CKorvanelMSWordRepProjApp {
public:
    // 1 while a preview or save run works; 0 otherwise, and the request to stop. Written by the
    // pages (user-interface thread) and the runs; polled by the runs' loops.
    platform::RunFlag m_bProcessRunning{0};
    // 1 = one file, 2 = several files. Written by the main page's Next before any run reads it.
    int m_nFileMode = 0;
    // 1 = Standard, 2 = Advanced. Written by the recovery-mode page's Next.
    int m_nRecoveryMode = 0;
    // One-file mode: the damaged file's absolute path, in the file system's bytes; "" in
    // several-files mode.
    std::string m_strSourceFile;

    // The start: the look, then either the "already running" message or the main page as the
    // process's event loop. Needs the QApplication. Always returns 0 (FALSE).
    int InitInstance(const CSingleInstanceMutex &mutex);
    // The end after the loop: removes the process's private work folder, if it made one. The
    // process's exit code.
    int ExitInstance();
    // Opens the help file beside the executable, or says that it is missing. Where the desktop
    // cannot show it, the help pages open in the desktop's browser or, failing that, in the
    // program's help window.
    void ShowHelpFile();
    // Runs the About box modally over the active page.
    void ShowAboutBox();
};

extern CKorvanelMSWordRepProjApp theApp;
