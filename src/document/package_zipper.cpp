// The package zipper: every file below a folder into a new ZIP package (PKWARE APPNOTE), through
// minizip for the container. Deflated data is made here with zlib (raw, level 8) and handed to
// minizip as raw data, because minizip's own deflate marks text entries with internal attribute 1.
#include "document/document_reader.h"

#include "platform/folder.h"
#include "platform/text.h"

#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uLong kVersionMadeBy = 0x0B17; // host 11, specification 2.3
constexpr int kDeflateLevel = 8;
constexpr std::size_t kMaxNameBytes = 259;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
constexpr std::size_t kPiece = 1 << 16;

// Entries whose extension (from the last "." of the whole name) names an archive are stored.
constexpr std::string_view kStoredExtensions[] = {".Z",   ".zip", ".zoo", ".arc",
                                                  ".lzh", ".arj", ".gz",  ".tgz"};

bool IsStoredName(const std::string &name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string_view extension = std::string_view(name).substr(dot);
    for (std::string_view stored : kStoredExtensions) {
        if (platform::EqualsNoCase(extension, stored)) {
            return true;
        }
    }
    return false;
}

// Output through stdio buffering, created without following a symbolic link in the last
// component. minizip writes the package through these.
voidpf OpenNoFollow(voidpf opaque, const void *filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0 || filename == nullptr) {
        return nullptr;
    }
    int fd = ::open(static_cast<const char *>(filename), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                    0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE *file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
        ::close(fd);
    }
    *static_cast<FILE **>(opaque) = file; // for the writer's size test
    return file;
}
uLong ReadFile(voidpf, voidpf stream, void *buf, uLong size) {
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE *>(stream)));
}
uLong WriteFile(voidpf, voidpf stream, const void *buf, uLong size) {
    return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<FILE *>(stream)));
}
ZPOS64_T TellFile(voidpf, voidpf stream) {
    const off_t at = ::ftello(static_cast<FILE *>(stream));
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}
long SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        whence = SEEK_CUR;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        whence = SEEK_END;
    }
    return ::fseeko(static_cast<FILE *>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}
int CloseFile(voidpf, voidpf stream) {
    return std::fclose(static_cast<FILE *>(stream)) == 0 ? 0 : EOF;
}
int ErrorFile(voidpf, voidpf stream) {
    return std::ferror(static_cast<FILE *>(stream));
}

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};

struct DeflateEnder {
    void operator()(z_stream *stream) const { deflateEnd(stream); }
};

void Put16(unsigned char *at, unsigned v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void Put32(unsigned char *at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
}

// "UT" times (APPNOTE 4.6, Info-ZIP extended timestamp) are UTC seconds; out of the 32-bit era they
// move to 1 January 1970 or 31 December 2037, keeping the time of day.
std::uint32_t ClampUnixTime(std::int64_t seconds) {
    constexpr std::int64_t kDay = 86400;
    constexpr std::int64_t kFirst2038 = 24837 * kDay; // 2038-01-01 00:00:00 UTC
    std::int64_t timeOfDay = seconds % kDay;
    if (timeOfDay < 0) {
        timeOfDay += kDay;
    }
    if (seconds < 0) {
        return static_cast<std::uint32_t>(timeOfDay);
    }
    if (seconds >= kFirst2038) {
        return static_cast<std::uint32_t>(kFirst2038 - kDay + timeOfDay);
    }
    return static_cast<std::uint32_t>(seconds);
}

// MS-DOS date (high 16 bits) and time (low 16 bits) of the local time of t.
uLong DosDateTime(std::time_t t) {
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) {
        return (1u << 21) | (1u << 16); // 1980-01-01 00:00
    }
    int year = local.tm_year + 1900;
    if (year < 1980) {
        return (1u << 21) | (1u << 16);
    }
    if (year > 2107) {
        year = 2107;
    }
    const uLong date = (static_cast<uLong>(year - 1980) << 9) | (static_cast<uLong>(local.tm_mon + 1) << 5) |
                       static_cast<uLong>(local.tm_mday);
    const uLong time = (static_cast<uLong>(local.tm_hour) << 11) | (static_cast<uLong>(local.tm_min) << 5) |
                       static_cast<uLong>(local.tm_sec / 2);
    return (date << 16) | time;
}

struct FileTimes {
    std::int64_t modified;
    std::int64_t accessed;
    std::int64_t created;
};

FileTimes TimesOf(int fd, const struct stat &st) {
    FileTimes times{st.st_mtime, st.st_atime, st.st_mtime};
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        times.created = sx.stx_btime.tv_sec;
    }
    return times;
}

} // namespace

// The package being written: minizip's handle and whether everything so far went in whole.
struct DocumentReader::ZipWriter {
    zipFile handle = nullptr;
    FILE *output = nullptr; // the package file under minizip, read for its position only
    bool complete = true;
    std::uint64_t entries = 0;

    // Adds the file at sourcePath under entryName (relative, "/" separators). Leaves it out, and
    // marks the package incomplete, when it cannot be read or does not fit the 32-bit fields.
    void Add(const std::string &entryName, const std::string &sourcePath);

private:
    bool WriteDeflated(FILE *source, std::uint64_t &size, uLong &crc);
    bool WriteStored(FILE *source, std::uint64_t &size);
};

void DocumentReader::ZipWriter::Add(const std::string &entryName, const std::string &sourcePath) {
    if (handle == nullptr) {
        return;
    }
    // The name was joined with backslashes; the package uses "/".
    std::string name = entryName;
    for (char &c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    // A name over the writer's 259 bytes, or a 65536th entry, is left out.
    if (name.empty() || name.size() > kMaxNameBytes || entries >= 0xFFFF) {
        complete = false;
        return;
    }
    const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        complete = false;
        return;
    }
    std::unique_ptr<FILE, FileCloser> source(::fdopen(fd, "rb"));
    struct stat st {};
    if (!source) {
        ::close(fd);
        complete = false;
        return;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        complete = false;
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The package has 32-bit size and offset fields and no Zip64 records: neither the file nor the
    // package with it may reach 4 GiB (deflate adds at most a few bytes per 16 KiB).
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    const off_t position = output != nullptr ? ::ftello(output) : 0;
    if (fileSize >= kMax32 || position < 0 ||
        static_cast<std::uint64_t>(position) + 30 + name.size() + 17 + fileSize + fileSize / 1024 + 64 >=
            kMax32) {
        complete = false;
        return;
    }

    const FileTimes times = TimesOf(fd, st);
    unsigned char localExtra[17];
    unsigned char centralExtra[9];
    Put16(localExtra, 0x5455);
    Put16(localExtra + 2, 13);
    localExtra[4] = 7; // modification, access and creation times present
    Put32(localExtra + 5, ClampUnixTime(times.modified));
    Put32(localExtra + 9, ClampUnixTime(times.accessed));
    Put32(localExtra + 13, ClampUnixTime(times.created));
    Put16(centralExtra, 0x5455);
    Put16(centralExtra + 2, 5);
    centralExtra[4] = 7;
    Put32(centralExtra + 5, ClampUnixTime(times.modified));

    zip_fileinfo info{};
    info.dosDate = DosDateTime(st.st_mtime);
    info.internal_fa = 0;
    // Windows attributes: archive (a file just written), read-only when the owner cannot write;
    // then the Unix regular-file and owner permission bits.
    const bool writable = (st.st_mode & S_IWUSR) != 0;
    info.external_fa = 0x80000000u | 0x01000000u | 0x20u | (writable ? 0x00800000u : 0x01u);

    const bool stored = IsStoredName(name);
    // Stored entries open at level 0, so that minizip sets no compression flag bits; deflated ones
    // at level 8, for flag bit 1, with the data deflated here (raw).
    const int method = stored ? 0 : Z_DEFLATED;
    const int level = stored ? 0 : kDeflateLevel;
    const int raw = stored ? 0 : 1;
    if (zipOpenNewFileInZip4_64(handle, name.c_str(), &info, localExtra, sizeof localExtra, centralExtra,
                                sizeof centralExtra, nullptr, method, level, raw, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, 0, 0) != ZIP_OK) {
        complete = false;
        return;
    }
    ++entries;
    std::uint64_t size = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ok = stored ? WriteStored(source.get(), size) : WriteDeflated(source.get(), size, crc);
    const int closed = stored ? zipCloseFileInZip(handle) : zipCloseFileInZipRaw64(handle, size, crc);
    if (!ok || closed != ZIP_OK) {
        complete = false;
    }
}

bool DocumentReader::ZipWriter::WriteStored(FILE *source, std::uint64_t &size) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPiece]);
    for (;;) {
        const std::size_t got = std::fread(buffer.get(), 1, kPiece, source);
        if (got > 0) {
            size += got;
            if (size >= kMax32 ||
                zipWriteInFileInZip(handle, buffer.get(), static_cast<unsigned>(got)) != ZIP_OK) {
                return false;
            }
        }
        if (got < kPiece) {
            return std::ferror(source) == 0;
        }
    }
}

bool DocumentReader::ZipWriter::WriteDeflated(FILE *source, std::uint64_t &size, uLong &crc) {
    z_stream stream{};
    // Level 8: lazy matching, good 32, lazy 128, nice 258, chain 1024; raw stream, 32 KiB window.
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    const std::unique_ptr<z_stream, DeflateEnder> ender(&stream);
    std::unique_ptr<unsigned char[]> in(new unsigned char[kPiece]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kPiece]);
    std::uint64_t packed = 0;
    bool readOk = true;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t got = std::fread(in.get(), 1, kPiece, source);
        if (got < kPiece) {
            readOk = std::ferror(source) == 0;
            flush = Z_FINISH;
        }
        size += got;
        crc = crc32(crc, in.get(), static_cast<uInt>(got));
        stream.next_in = in.get();
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = out.get();
            stream.avail_out = static_cast<uInt>(kPiece);
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                return false;
            }
            const auto produced = static_cast<unsigned>(kPiece - stream.avail_out);
            packed += produced;
            if (packed >= kMax32 || size >= kMax32) {
                return false;
            }
            if (produced > 0 && zipWriteInFileInZip(handle, out.get(), produced) != ZIP_OK) {
                return false;
            }
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    return readOk;
}

int DocumentReader::ZipFolderToFile(std::string zipPath, std::string folder) {
    const std::string root = platform::WithTrailingSlash(folder);
    std::vector<platform::FoundEntry> entries;
    // An empty path is a folder the run could not have, never the root.
    if (folder.empty() || !platform::ListFolder(root, entries)) {
        m_zipStatus = ZipStatus::NoFolder;
        return 1;
    }
    zlib_filefunc64_def io{};
    io.zopen64_file = OpenNoFollow;
    io.zread_file = ReadFile;
    io.zwrite_file = WriteFile;
    io.ztell64_file = TellFile;
    io.zseek64_file = SeekFile;
    io.zclose_file = CloseFile;
    io.zerror_file = ErrorFile;
    ZipWriter writer;
    io.opaque = &writer.output;
    // An existing package is replaced: the writer truncates it.
    writer.handle = zipOpen2_64(zipPath.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (writer.handle == nullptr) {
        m_zipStatus = ZipStatus::CreateFailed;
        return 1;
    }
    for (const platform::FoundEntry &entry : entries) {
        // Links are never followed out of the folder; a copy the rebuild put aside is no part.
        if (entry.isSymlink || m_rebuildParts.IsLeftAside(root + entry.name)) {
            continue;
        }
        if (entry.isDirectory) {
            AddFolderToZip(&writer, entry.name, root + entry.name);
        } else {
            writer.Add(entry.name, root + entry.name);
        }
    }
    const bool closed = zipClose(writer.handle, nullptr) == ZIP_OK;
    m_zipStatus = (closed && writer.complete) ? ZipStatus::Ok : ZipStatus::Incomplete;
    return 1;
}

int DocumentReader::AddFolderToZip(ZipWriter *writer, const std::string &relativePrefix,
                                   const std::string &folderPath) {
    std::vector<platform::FoundEntry> entries;
    if (writer == nullptr || !platform::ListFolder(folderPath, entries)) {
        return 0;
    }
    for (const platform::FoundEntry &entry : entries) {
        if (entry.isSymlink || m_rebuildParts.IsLeftAside(folderPath + "/" + entry.name)) {
            continue;
        }
        // Joined the Windows way; the writer turns every backslash into "/".
        const std::string relative = relativePrefix + "\\" + entry.name;
        if (entry.isDirectory) {
            AddFolderToZip(writer, relative, folderPath + "/" + entry.name);
        } else {
            writer->Add(relative, folderPath + "/" + entry.name);
        }
    }
    return 0;
}
