/*
 * Converts between the byte paths of the file system and the QStrings shown to the user. PathBytes
 * first tries the UTF-8 bytes of the shown path. If they name nothing, it walks the path a
 * component at a time and replaces each unresolved component that holds U+FFFD with the one folder
 * entry whose DisplayPath equals it. AbsolutePath puts getcwd in front of relative paths.
 */
#include "toolkit/file_names.h"

#include "platform/folder.h"

#include <QFile>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace toolkit {
namespace {

std::string Utf8(const QString &text) {
    return QFile::encodeName(text).toStdString();
}

// The name in folder (ending with "/", or "" for the current folder) that shows as shown, when
// exactly one does.
bool FindShownName(const std::string &folder, const QString &shown, std::string &name) {
    std::vector<platform::FoundEntry> entries;
    if (!platform::ListFolder(folder.empty() ? std::string(".") : folder, entries)) {
        return false;
    }
    const platform::FoundEntry *match = nullptr;
    for (const platform::FoundEntry &entry : entries) {
        if (DisplayPath(entry.name) == shown) {
            // A second entry that shows the same makes the name ambiguous, so nothing is chosen
            // and name is left as it is.
            if (match != nullptr) {
                return false;
            }
            match = &entry;
        }
    }
    if (match == nullptr) {
        return false;
    }
    name = match->name;
    return true;
}

} // namespace

QString DisplayPath(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathBytes(const QString &shown) {
    std::string bytes = Utf8(shown);
    if (!shown.contains(QChar::ReplacementCharacter) || platform::Exists(bytes)) {
        return bytes;
    }
    const QStringList parts = shown.split(QLatin1Char('/'));
    std::string resolved;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            resolved += '/';
        }
        std::string part = Utf8(parts[i]);
        // resolved ends with "/" here (or is "" for the current folder), which is the folder form
        // FindShownName expects. If the lookup fails, part keeps its UTF-8 bytes.
        if (parts[i].contains(QChar::ReplacementCharacter) && !platform::Exists(resolved + part)) {
            FindShownName(resolved, parts[i], part);
        }
        resolved += part;
    }
    return resolved;
}

std::string AbsolutePath(const std::string &path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::vector<char> buffer(4096);
    // On ERANGE the buffer doubles until it has passed 1 MiB. Any other error leaves path
    // unchanged.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20)) {
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string absolute(buffer.data());
    // Avoids "//" when the current folder is "/".
    if (absolute.empty() || absolute.back() != '/') {
        absolute += '/';
    }
    absolute += path;
    return absolute;
}

} // namespace toolkit
