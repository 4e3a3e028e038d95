#pragma once

#include <ctime>
#include <string>
#include <vector>

// The runs' work folder in the user's temporary directory ($TMPDIR when set, else /tmp), and the
// helper files around it. Free functions given the run's own state; any thread may call them, but
// at most one run works in the folder at a time and the folder is removed only when no run is
// inside it.
//
// The temporary directory is shared by every user of the machine, so each user has a folder of
// their own, "sRecDotmTmp-<uid>" (the effective user id in decimal), made with mode 0700 and used
// only when it is a real folder (not a link) owned by this user that neither group nor others may
// write. When it is not (someone else made the name first, or opened it to others), the process
// makes a private folder "sRecDotmTmp-<uid>-XXXXXX" (mkdtemp) beside it and works there until it
// ends: the clean-up empties that folder, and EndWorkFolderSession or the end of the process
// removes it. Only when no folder can be made at all is the work folder "", and everything below
// fails as for a folder that cannot be created; WorkFolderProblem then says why.

// The user's own work folder, "$TMPDIR/sRecDotmTmp-<uid>", without a trailing "/"; makes nothing.
std::string UserWorkFolderPath();
// The work folder's path, ending with "/", created when missing; "" when none can be made.
std::string GetTempWorkFolder();
// "" when GetTempWorkFolder has a folder (it is made); otherwise the text a run shows: the
// temporary directory and the system's reason.
std::string WorkFolderProblem();
// Removes this process's private work folder, if it made one; the next run makes a new one when
// it needs it. Called when the program ends (and at the end of the process in any case).
void EndWorkFolderSession();
// Deletes every file and folder below folder (with or without a trailing "/"), not folder itself.
// Never follows a symbolic link; entries that cannot be deleted stay and the walk goes on.
void DeleteFolderContents(const std::string &folder);
// Removes the user's work folder with everything in it; the private folder is emptied, not removed.
// A refused folder is left as it is.
void CleanTempWorkFolder();
// Write the progress page "temp.mht" or the template package "Sample.Dotm" into the work folder,
// replacing a file of that name. 1 and path = the file's path when the file was written whole;
// 0 and path = "" otherwise.
int ExtractProgressPage(std::string &path);
int ExtractTemplatePackage(std::string &path);
// The text after the last "/" of path; "" when it holds none or ends with one.
std::string GetFileNameFromPath(const std::string &path);
// Appends to images the paths of the image files (jpg, bmp, png, gif, emf, jpeg, wmf, in any case)
// below folder, depth first in sorted listing order. Symbolic links are passed over. 1 when the
// walk ended normally, 0 when it was broken off (what was appended stays).
int CollectImageFiles(const std::string &folder, std::vector<std::string> &images);
// Copies the image files below folder flat into imagesFolder (which must exist), overwriting files
// of the same name: of several images named alike the last in walk order remains. true when the
// walk ended normally.
bool CopyImageFiles(const std::string &folder, const std::string &imagesFolder);
// The local time of t formatted with format (%b %d %Y %I %M %S %p %H %m %y %%), in English
// whatever the process locale; "" when the conversion fails or the text is empty or would exceed
// 127 characters.
std::string FormatTimeStamp(std::time_t t, const char *format);
