#pragma once

#include <QString>

#include <string>

namespace toolkit {

// File names are bytes: the pages keep the bytes the file system gave them and hand those to the
// runs; a QString of a path is only for the eye (names that are not valid UTF-8 lose their bytes
// in it).

// path as the user reads it: UTF-8, any byte that is not valid UTF-8 shown as U+FFFD.
QString DisplayPath(const std::string &path);

// The bytes of the file or folder that shown (a path typed, or given by a file dialog, which sees
// names only as text) stands for. Its UTF-8 bytes when they name something, or when shown holds no
// U+FFFD; otherwise each component holding U+FFFD that names nothing is looked up in its folder
// among the names that show alike, and the one such name, when there is exactly one, gives its
// bytes. A path that stays unresolved keeps its UTF-8 bytes (and names nothing).
std::string PathBytes(const QString &shown);

// path made absolute against the current folder: "" stays "", an absolute path stays as it is, a
// relative one gets the current folder and "/" in front (nothing else is rewritten). A current
// folder that cannot be read leaves path as it is.
std::string AbsolutePath(const std::string &path);

} // namespace toolkit
