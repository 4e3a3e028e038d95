/*
 * Folder helpers built on POSIX calls: a sorted listing whose flags come from lstat, existence and
 * type tests that follow links, creation of one folder, trailing-slash normalising, and tree
 * removal. RemoveTree deals with the top path, then RemoveContentsAt works relative to open folder
 * descriptors: it opens each subfolder with O_NOFOLLOW, empties it recursively and removes it. A
 * symbolic link is never traversed, only unlinked.
 */
#include "platform/folder.h"

#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// This deleter lets unique_ptr call closedir on every return path.
struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

} // namespace

bool ListFolder(const std::string &folder, std::vector<FoundEntry> &out) {
    out.clear();
    // An empty folder means the current directory, and the base below then stays empty, so paths
    // are bare names.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) {
        return false;
    }
    // "a" and "a/" both give "a/x" here, and "/" gives "/x".
    std::string base = folder.empty() ? std::string() : WithTrailingSlash(folder);
    while (dirent *ent = ::readdir(dir.get())) {
        std::string name = ent->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        FoundEntry entry{name, base + name, false, false};
        struct stat st {};
        // lstat marks a link to a folder as isSymlink with isDirectory false; if lstat fails, both
        // flags stay false but the entry is still listed.
        if (::lstat(entry.path.c_str(), &st) == 0) {
            entry.isSymlink = S_ISLNK(st.st_mode);
            entry.isDirectory = S_ISDIR(st.st_mode);
        }
        out.push_back(std::move(entry));
    }
    // Names that upper-case alike are ordered by their raw bytes, so "b", "A", "B" sort as "A",
    // "B", "b".
    std::stable_sort(out.begin(), out.end(), [](const FoundEntry &a, const FoundEntry &b) {
        std::string ua = AsciiUpper(a.name), ub = AsciiUpper(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    return true;
}

// access follows links, so a dangling link gives false.
bool Exists(const std::string &path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

bool IsDirectory(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeFolder(const std::string &path, mode_t mode) {
    if (path.empty()) {
        return false;
    }
    if (::mkdir(path.c_str(), mode) == 0) {
        return true;
    }
    struct stat st {};
    // EEXIST counts only when lstat sees a real folder; an existing file, or a link to a folder,
    // gives false.
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithTrailingSlash(const std::string &path) {
    std::string result = path;
    // Extra slashes are stripped but a lone "/" is kept: "a//" gives "a/" and "///" gives "/".
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    if (result != "/") {
        result += '/';
    }
    return result;
}

namespace {

// Removes the entries of the folder open as dirFd, never leaving it through a link.
bool RemoveContentsAt(int dirFd) {
    // On success the DIR owns dirFd and closedir closes it; on failure it must be closed here.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirFd));
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    // All names are gathered before any removal, so unlinking does not disturb the readdir stream.
    std::vector<std::string> names;
    while (dirent *ent = ::readdir(dir.get())) {
        std::string name = ent->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    int fd = ::dirfd(dir.get());
    for (const std::string &name : names) {
        struct stat st {};
        // An entry that fails is recorded in ok and the loop goes on, so as much as possible is
        // removed; a link to a folder is seen as a link and unlinked, and its target is left
        // untouched.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW with O_DIRECTORY makes this fail if the entry was swapped for a link
            // after fstatat; the new descriptor passes to the recursive call.
            int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !RemoveContentsAt(sub)) {
                ok = false;
            }
            // Removal is tried even if emptying failed; it fails while anything is left inside.
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
                ok = false;
            }
        } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
            ok = false;
        }
    }
    return ok;
}

} // namespace

bool RemoveTree(const std::string &path) {
    if (path.empty()) {
        return false;
    }
    std::string target = path;
    // Without this, "link/" would make lstat resolve through the link instead of seeing the link
    // itself.
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        // A path that does not exist already counts as removed.
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlink(target.c_str()) == 0;
    }
    int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && RemoveContentsAt(fd);
    // rmdir is tried even when removing the contents failed; both must succeed for true.
    return ::rmdir(target.c_str()) == 0 && ok;
}

} // namespace platform
