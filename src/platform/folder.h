#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// One entry of a folder listing; "." and ".." are never listed.
struct FoundEntry {
    std::string name;  // the bytes of the name as stored on disk
    std::string path;  // folder + "/" + name
    bool isDirectory;  // a real folder; a symbolic link is never a folder here
    bool isSymlink;
};

// The directory finder. Lists the entries of folder sorted by their ASCII-upper-cased names (the
// order a case-insensitive file system lists them in), so that every order the user sees is
// stable. false when the folder cannot be read.
bool ListFolder(const std::string &folder, std::vector<FoundEntry> &out);

// Existence test: true for an existing file or folder (a trailing "/" allowed); follows links.
bool Exists(const std::string &path);
bool IsDirectory(const std::string &path);   // follows links
bool IsRegularFile(const std::string &path); // follows links
// Creates one folder; true when it exists as a real folder afterwards (never a link to one).
bool MakeFolder(const std::string &path, mode_t mode = 0777);
// path with exactly one "/" at its end.
std::string WithTrailingSlash(const std::string &path);
// Removes a file, or a folder tree, without ever following a symbolic link: a link is removed
// itself. false when something could not be removed.
bool RemoveTree(const std::string &path);

} // namespace platform
