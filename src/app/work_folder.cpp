/*
 * Finds or makes the per-user work folder under the temporary directory, and uses it to write
 * embedded resources, empty or remove the folder, gather image files and format timestamps.
 * MakeWorkFolder tries the user's named folder and, when IsOwnFolder refuses it, makes a private
 * mkdtemp folder recorded in the static Session under its mutex. The clean-up and
 * EndWorkFolderSession read that same Session, so the private folder is only emptied until the
 * session ends.
 */
#include "app/work_folder.h"

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/text.h"
#include "resources/resources.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kWorkFolderName = "sRecDotmTmp";
constexpr std::size_t kMaxTimeStamp = 127;

constexpr std::string_view kImageExtensions[] = {"jpg", "bmp", "png", "gif", "emf", "jpeg", "wmf"};

// Compares the text after the last dot with each listed extension, ignoring case: "a.tar.JPG"
// matches through "JPG"; a name without a dot, or ending in one, matches nothing.
bool IsImageName(const std::string &name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    for (std::string_view image : kImageExtensions) {
        if (platform::EqualsNoCase(extension, image)) {
            return true;
        }
    }
    return false;
}

int ExtractResource(int id, const char *fileName, std::string &path) {
    path.clear();
    try {
        const resources::Resource resource = resources::FindResource(id);
        const std::string folder = GetTempWorkFolder();
        if (resource.data == nullptr || folder.empty()) {
            return 0;
        }
        const std::string target = folder + fileName;
        struct stat st {};
        // Any non-folder entry at the target, a link included since lstat does not follow it, is
        // unlinked first so Open makes a new file there.
        if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            ::unlink(target.c_str());
        }
        platform::File file;
        if (!file.Open(target, platform::File::Mode::Create)) {
            return 0;
        }
        const bool written = file.Write(resource.data, resource.size);
        // Close runs first, so the file is closed even when the write failed; 1 needs both to
        // succeed.
        if (!file.Close() || !written) {
            return 0;
        }
        path = target;
        return 1;
    } catch (const std::exception &) {
        path.clear();
        return 0;
    }
}

bool CopyFileOver(const std::string &from, const std::string &to) {
    platform::File in;
    platform::File out;
    if (!in.Open(from, platform::File::Mode::Read) || !out.Open(to, platform::File::Mode::Create)) {
        return false;
    }
    // Copies in pieces of 64 KiB; a negative read is a failure and a zero read is the end of the
    // input.
    constexpr std::size_t kPiece = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
        const std::int64_t got = in.Read(buffer.get(), kPiece);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            // The copy counts only when the output also closes without error.
            return out.Close();
        }
        if (!out.Write(buffer.get(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Depth-first walk of the image files below folder, in sorted listing order.
template <typename Visit> void WalkImages(const std::string &folder, Visit &&visit) {
    std::vector<platform::FoundEntry> entries;
    if (!platform::ListFolder(folder, entries)) {
        return;
    }
    for (const platform::FoundEntry &entry : entries) {
        // Links are never followed, so the walk stays below folder and cannot loop through a link
        // back to an ancestor.
        if (entry.isSymlink) {
            continue;
        }
        if (entry.isDirectory) {
            WalkImages(entry.path, visit);
        } else if (IsImageName(entry.name)) {
            visit(entry);
        }
    }
}

// The temporary directory, ending with "/": $TMPDIR when set, else /tmp.
std::string TemporaryDirectory() {
    const char *base = std::getenv("TMPDIR");
    return platform::WithTrailingSlash((base != nullptr && *base != '\0') ? base : "/tmp");
}

// Only a real folder of our own that nobody else may write: another user could have made the name
// first, or a link, or could plant links in a folder open to them.
bool IsOwnFolder(const std::string &path) {
    std::string folder = path;
    // Trailing slashes are stripped because lstat on "link/" resolves the link; "/" itself is
    // kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    struct stat st {};
    // The entry must be a folder rather than a link to one, belong to the effective user, and
    // grant no write to group or others.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The private work folder of this process, made when the user's folder was refused; removed when
// the process ends.
struct PrivateFolder {
    std::mutex lock;
    std::string base;   // the temporary directory it was made in
    std::string folder; // ending with "/"; "" when there is none

    ~PrivateFolder() { Drop(); }
    // Removes the folder (only while it is still ours) and forgets it.
    void Drop() {
        // The ownership check keeps an entry that has since been replaced by someone else's folder
        // or a link from being removed.
        if (!folder.empty() && IsOwnFolder(folder)) {
            platform::RemoveTree(folder);
        }
        folder.clear();
        base.clear();
    }
};

PrivateFolder &Session() {
    // A function-local static: made at first use, and its destructor removes the private folder at
    // normal process exit.
    static PrivateFolder session;
    return session;
}

// The work folder, made when missing: the user's own, else this process's private one. "" and
// error = the errno when neither can be made.
std::string MakeWorkFolder(int &error) {
    error = 0;
    const std::string base = TemporaryDirectory();
    PrivateFolder &session = Session();
    // The lock spans the whole decision, so concurrent callers cannot each make a private folder.
    const std::lock_guard<std::mutex> hold(session.lock);
    if (!session.folder.empty()) {
        // Reused only while TMPDIR is unchanged and the folder still passes IsOwnFolder; after
        // TMPDIR moves from /a to /b the old one is removed and the choice is made again under /b.
        if (session.base == base && IsOwnFolder(session.folder)) {
            return session.folder;
        }
        session.Drop();
    }
    const std::string user = UserWorkFolderPath();
    // EEXIST is accepted because IsOwnFolder judges the existing entry next; the umask may narrow
    // 0700 further.
    if (::mkdir(user.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return std::string();
    }
    if (IsOwnFolder(user)) {
        return user + "/";
    }
    // Someone else's folder, a link, or one open to others: this process works in a folder that
    // only it knows, made fresh beside it.
    std::string pattern = user + "-XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = errno;
        return std::string();
    }
    session.base = base;
    session.folder = pattern + "/";
    return session.folder;
}

void AppendNumber(std::string &out, int value, int width) {
    std::string digits = std::to_string(value);
    // Left-pads with zeros up to width and never truncates: (7, 2) gives "07", (2024, 1) gives
    // "2024".
    while (static_cast<int>(digits.size()) < width) {
        digits.insert(digits.begin(), '0');
    }
    out += digits;
}

} // namespace

std::string UserWorkFolderPath() {
    // With TMPDIR unset and effective uid 1000 this is "/tmp/sRecDotmTmp-1000".
    return TemporaryDirectory() + kWorkFolderName + "-" + std::to_string(::geteuid());
}

std::string GetTempWorkFolder() {
    int error = 0;
    return MakeWorkFolder(error);
}

std::string WorkFolderProblem() {
    int error = 0;
    // Making the folder is the test, so a successful call leaves it created.
    if (!MakeWorkFolder(error).empty()) {
        return std::string();
    }
    std::string directory = TemporaryDirectory();
    if (directory.size() > 1) {
        directory.pop_back();
    }
    char buffer[256];
    // The GNU strerror_r: the text may or may not be in buffer.
    const char *reason = ::strerror_r(error, buffer, sizeof buffer);
    std::string text = "The work folder cannot be created in ";
    text += directory;
    text += ": ";
    text += reason;
    text += ".\nSet TMPDIR to a folder you may write to, then start the program again.";
    return text;
}

void EndWorkFolderSession() {
    PrivateFolder &session = Session();
    const std::lock_guard<std::mutex> hold(session.lock);
    session.Drop();
}

void DeleteFolderContents(const std::string &folder) {
    std::vector<platform::FoundEntry> entries;
    if (!platform::ListFolder(platform::WithTrailingSlash(folder), entries)) {
        return;
    }
    for (const platform::FoundEntry &entry : entries) {
        platform::RemoveTree(entry.path);
    }
}

void CleanTempWorkFolder() {
    const std::string base = TemporaryDirectory();
    std::string folder;
    {
        PrivateFolder &session = Session();
        const std::lock_guard<std::mutex> hold(session.lock);
        // A private folder made under another TMPDIR is left alone here; the user's folder under
        // the current one is cleaned instead.
        if (!session.folder.empty() && session.base == base) {
            folder = session.folder;
        }
    }
    if (!folder.empty()) {
        // The private folder stays until the process ends: its name must not be given up to others.
        if (IsOwnFolder(folder)) {
            DeleteFolderContents(folder);
        }
        return;
    }
    folder = UserWorkFolderPath();
    // A refused user folder is left untouched; rmdir fails without report if any entry could not
    // be deleted.
    if (IsOwnFolder(folder)) {
        DeleteFolderContents(folder);
        ::rmdir(folder.c_str());
    }
}

int ExtractProgressPage(std::string &path) {
    return ExtractResource(resources::IDR_PROGRESS_PAGE, "temp.mht", path);
}

int ExtractTemplatePackage(std::string &path) {
    return ExtractResource(resources::IDR_TEMPLATE_PACKAGE, "Sample.Dotm", path);
}

std::string GetFileNameFromPath(const std::string &path) {
    // "dir/a.txt" gives "a.txt" and "dir/" gives ""; a bare "a.txt" also gives "" since it holds
    // no slash.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return path.substr(slash + 1);
}

int CollectImageFiles(const std::string &folder, std::vector<std::string> &images) {
    try {
        // An exception, such as a failed allocation while appending, ends the walk with 0; paths
        // already appended stay.
        WalkImages(folder, [&](const platform::FoundEntry &entry) { images.push_back(entry.path); });
        return 1;
    } catch (const std::exception &) {
        return 0;
    }
}

bool CopyImageFiles(const std::string &folder, const std::string &imagesFolder) {
    try {
        const std::string target = platform::WithTrailingSlash(imagesFolder);
        WalkImages(folder,
                   [&](const platform::FoundEntry &entry) { CopyFileOver(entry.path, target + entry.name); });
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::string FormatTimeStamp(std::time_t t, const char *format) {
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    // A null format or a time localtime_r cannot convert gives "".
    if (format == nullptr || ::localtime_r(&t, &local) == nullptr) {
        return std::string();
    }
    std::string out;
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        switch (*++p) {
        case 'b':
            out += kMonths[local.tm_mon % 12];
            break;
        case 'd':
            AppendNumber(out, local.tm_mday, 2);
            break;
        case 'm':
            AppendNumber(out, local.tm_mon + 1, 2);
            break;
        case 'Y':
            AppendNumber(out, local.tm_year + 1900, 1);
            break;
        case 'y':
            AppendNumber(out, (local.tm_year + 1900) % 100, 2);
            break;
        case 'H':
            AppendNumber(out, local.tm_hour, 2);
            break;
        case 'I':
            // Twelve-hour clock: hour 0 gives "12", 13 gives "01", 12 gives "12".
            AppendNumber(out, local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12, 2);
            break;
        case 'M':
            AppendNumber(out, local.tm_min, 2);
            break;
        case 'S':
            AppendNumber(out, local.tm_sec, 2);
            break;
        case 'p':
            out += local.tm_hour < 12 ? "AM" : "PM";
            break;
        case '%':
            out += '%';
            break;
        default:
            // An unknown directive is kept as written: "%q" stays "%q".
            out += '%';
            out += *p;
            break;
        }
    }
    // An empty result, or one over kMaxTimeStamp characters, gives "" rather than a cut-off text.
    if (out.empty() || out.size() > kMaxTimeStamp) {
        return std::string();
    }
    return out;
}
