// The package zipper: the bytes of every field it writes.
#include "document/document_reader.h"
#include "package_fixture.h"
#include "salvage/zip.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// One entry as the central directory and its local header give it.
struct Entry {
    // The name as the central directory stores it; the local header's name must match it for Parse
    // to go on.
    std::string name;
    // Fields named local... come from the local header, the others from the central directory, so
    // a test can check that the two copies agree.
    std::uint16_t madeBy, neededCentral, neededLocal, flags, localFlags, method, localMethod;
    std::uint16_t time, date, internal;
    std::uint32_t crc, localCrc, compressed, localCompressed, size, localSize, external, offset;
    std::string localExtra, centralExtra;
    std::string data; // as stored in the package
};

// entriesOnDisk and entriesTotal come from the end record; parsed is set only when every entry was
// read without a mismatch.
struct Package {
    std::vector<Entry> entries;
    std::uint16_t entriesOnDisk = 0, entriesTotal = 0;
    bool parsed = false;
};

// Reads the package by its end record, central directory and local headers (APPNOTE 4.3).
Package Parse(const std::string &zip) {
    // The end record is looked for only in the last 22 bytes, so a package with an archive comment
    // is not parsed.
    Package p;
    if (zip.size() < 22 || Le32(zip, zip.size() - 22) != 0x06054b50) {
        return p;
    }
    const std::size_t end = zip.size() - 22;
    p.entriesOnDisk = Le16(zip, end + 8);
    p.entriesTotal = Le16(zip, end + 10);
    std::size_t at = Le32(zip, end + 16);
    // The central directory must end exactly where the end record begins, and the comment length
    // must be zero.
    if (at + Le32(zip, end + 12) != end || Le16(zip, end + 20) != 0) {
        return p;
    }
    for (int i = 0; i < p.entriesTotal; ++i) {
        // Each central header has 46 fixed bytes before its name and must start with its signature
        // and fit before the end record.
        if (at + 46 > end || Le32(zip, at) != 0x02014b50) {
            return p;
        }
        Entry e{};
        e.madeBy = Le16(zip, at + 4);
        e.neededCentral = Le16(zip, at + 6);
        e.flags = Le16(zip, at + 8);
        e.method = Le16(zip, at + 10);
        e.time = Le16(zip, at + 12);
        e.date = Le16(zip, at + 14);
        e.crc = Le32(zip, at + 16);
        e.compressed = Le32(zip, at + 20);
        e.size = Le32(zip, at + 24);
        const std::uint16_t nameLength = Le16(zip, at + 28), extraLength = Le16(zip, at + 30);
        // The file comment length and the disk number at +32 and +34 must both be zero.
        if (Le16(zip, at + 32) != 0 || Le16(zip, at + 34) != 0) {
            return p;
        }
        e.internal = Le16(zip, at + 36);
        e.external = Le32(zip, at + 38);
        e.offset = Le32(zip, at + 42);
        e.name = zip.substr(at + 46, nameLength);
        e.centralExtra = zip.substr(at + 46 + nameLength, extraLength);
        // Moves past this header's name and extra field to the next central header.
        at += 46 + nameLength + extraLength;

        const std::size_t local = e.offset;
        // The local header at the central offset must carry its own signature and the same name.
        if (Le32(zip, local) != 0x04034b50 || zip.substr(local + 30, Le16(zip, local + 26)) != e.name) {
            return p;
        }
        e.neededLocal = Le16(zip, local + 4);
        e.localFlags = Le16(zip, local + 6);
        e.localMethod = Le16(zip, local + 8);
        e.localCrc = Le32(zip, local + 14);
        e.localCompressed = Le32(zip, local + 18);
        e.localSize = Le32(zip, local + 22);
        const std::uint16_t localExtraLength = Le16(zip, local + 28);
        // The local extra field has its own length, which may differ from the central one; the
        // data starts after it.
        e.localExtra = zip.substr(local + 30 + nameLength, localExtraLength);
        // The stored bytes are taken with the central compressed size.
        e.data = zip.substr(local + 30 + nameLength + localExtraLength, e.compressed);
        p.entries.push_back(std::move(e));
    }
    p.parsed = true;
    return p;
}

// Raw deflate (negative window bits, no zlib header); the result must end the stream and fill
// exactly size bytes, otherwise "<bad>", so any mismatch shows up as a failed comparison.
std::string Inflate(const std::string &packed, std::size_t size) {
    std::string out(size, '\0');
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        return "<bad>";
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    return rc == Z_STREAM_END && zs.avail_out == 0 ? out : std::string("<bad>");
}

// Builds an extra field: the tag "UT", a 16-bit little-endian data size, a flag byte of 7, then
// each time as 32-bit little-endian. For example, Ut(5, {3723}) is "UT", 5, 0, 7, then 0x8B 0x0E 0
// 0.
std::string Ut(std::uint8_t size, std::initializer_list<std::uint32_t> times) {
    std::string ut = "UT";
    ut += static_cast<char>(size);
    ut += '\0';
    ut += '\x07';
    for (std::uint32_t t : times) {
        for (int i = 0; i < 4; ++i) {
            ut += static_cast<char>((t >> (8 * i)) & 0xFF);
        }
    }
    return ut;
}

void SetTimes(const std::string &path, std::time_t modified, std::time_t accessed) {
    // utimensat takes the access time first and the modification time second, both whole seconds
    // here.
    timespec times[2] = {{accessed, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Zipper : public ::testing::Test {
protected:
    std::string Zip(const std::string &folder) {
        // ZipFolderToFile returns 1 even when it fails, as the missing-folder test shows, so the
        // outcome is read from LastZipStatus.
        EXPECT_EQ(m_reader.ZipFolderToFile(m_zipPath, folder), 1);
        return GetFile(m_zipPath);
    }

    TestFolder m_dir;
    // A folder name with a space in it.
    std::string m_folder = m_dir.Path() + "Sample Dotm/";
    std::string m_zipPath = m_dir.Path() + "RepFile.Dotm";
    platform::RunFlag m_running{1};
    DocumentReader m_reader{m_running};
};

TEST_F(Zipper, EmptyFolderGivesTheEndRecordOnly) {
    ASSERT_EQ(::mkdir(m_folder.c_str(), 0700), 0);
    ASSERT_TRUE(PutFile(m_dir.Path(), "RepFile.Dotm", std::string(1000, 'x'))); // replaced
    // With no entries the package is just the 22-byte end record: its signature followed by zero
    // counts, sizes, offset and comment length.
    const std::string expected = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    EXPECT_EQ(Zip(m_folder), expected);
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::Ok);

    ASSERT_EQ(::mkdir((m_folder + "word").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((m_folder + "word/media").c_str(), 0700), 0);
    EXPECT_EQ(Zip(m_folder), expected); // folders get no entries
}

TEST_F(Zipper, MissingFolderCreatesNothing) {
    // Nothing is written, not even an empty end record.
    EXPECT_EQ(m_reader.ZipFolderToFile(m_zipPath, m_dir.Path() + "missing/"), 1);
    EXPECT_FALSE(platform::Exists(m_zipPath));
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::NoFolder);
    EXPECT_EQ(m_reader.ZipFolderToFile(m_zipPath, ""), 1); // a run without a work folder
    EXPECT_FALSE(platform::Exists(m_zipPath));
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::NoFolder);

    ASSERT_TRUE(PutFile(m_folder, "a.xml", "a"));
    // A target whose parent folders do not exist fails at creation.
    EXPECT_EQ(m_reader.ZipFolderToFile(m_dir.Path() + "no/such/RepFile.Dotm", m_folder), 1);
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::CreateFailed);
}

TEST_F(Zipper, WritesEveryFieldOfADeflatedEntry) {
    // The 300 repeated characters make deflate shrink the text, so compressed and stored sizes
    // differ.
    const std::string text =
        "<?xml version=\"1.0\"?><Relationships>" + std::string(300, 'r') + "</Relationships>";
    ASSERT_TRUE(PutFile(m_folder, "word/_rels/document.xml.rels", text));
    const std::string path = m_folder + "word/_rels/document.xml.rels";
    const std::time_t modified = 1267798029; // 2010-03-05 14:07:09 UTC
    // The access time is set 60 seconds later so it is distinguishable from the modification time
    // in the local extra field.
    SetTimes(path, modified, modified + 60);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);

    const std::string zip = Zip(m_folder);
    const Package p = Parse(zip);
    ASSERT_TRUE(p.parsed);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entriesOnDisk, 1);
    const Entry &e = p.entries[0];
    EXPECT_EQ(e.name, "word/_rels/document.xml.rels");
    EXPECT_EQ(e.madeBy, 0x0B17);
    EXPECT_EQ(e.neededCentral, 20);
    EXPECT_EQ(e.neededLocal, 20);
    EXPECT_EQ(e.flags, 0x0002);
    EXPECT_EQ(e.localFlags, 0x0002); // no data descriptor
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.localMethod, 8);
    EXPECT_EQ(e.internal, 0);
    EXPECT_EQ(e.external, 0x81800020u);
    // The only entry starts at the very beginning of the package.
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(e.size, text.size());
    EXPECT_EQ(e.crc, crc32(0, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size())));
    EXPECT_EQ(e.localCrc, e.crc);
    EXPECT_EQ(e.localCompressed, e.compressed);
    EXPECT_EQ(e.localSize, e.size);
    EXPECT_EQ(Inflate(e.data, e.size), text);

    std::tm local{};
    ASSERT_NE(::localtime_r(&modified, &local), nullptr);
    // The date and time are in local time. With TZ at UTC, 2010-03-05 gives (30 << 9) | (3 << 5) |
    // 5 = 15461, and 14:07:09 gives (14 << 11) | (7 << 5) | 4 = 28900, the seconds halved.
    EXPECT_EQ(e.date, ((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    EXPECT_EQ(e.time, (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    struct statx sx {};
    std::uint32_t created = static_cast<std::uint32_t>(modified);
    // Where the file system reports no birth time, the modification time is expected in its place.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        created = static_cast<std::uint32_t>(sx.stx_btime.tv_sec);
    }
    // The local field holds three times, 1 + 3 * 4 = 13 bytes; the central one holds only the
    // modification time, 1 + 4 = 5, with the same flag byte.
    EXPECT_EQ(e.localExtra, Ut(13, {static_cast<std::uint32_t>(modified),
                                    static_cast<std::uint32_t>(modified + 60), created}));
    EXPECT_EQ(e.centralExtra, Ut(5, {static_cast<std::uint32_t>(modified)}));
}

TEST_F(Zipper, StoresArchivesAndDeflatesTheRest) {
    ASSERT_TRUE(PutFile(m_folder, "archive.ZIP", "stored bytes"));
    ASSERT_TRUE(PutFile(m_folder, "b.tGz", "stored too"));
    ASSERT_TRUE(PutFile(m_folder, "noext", "deflated"));
    ASSERT_TRUE(PutFile(m_folder, "dir.zip/inner", "deflated: the extension is the whole name's"));
    const Package p = Parse(Zip(m_folder));
    ASSERT_TRUE(p.parsed);
    ASSERT_EQ(p.entries.size(), 4u);
    for (const Entry &e : p.entries) {
        // Stored entries are chosen by a case-insensitive .zip or .tgz extension of the last path
        // part; "dir.zip/inner" is deflated.
        const bool stored = e.name == "archive.ZIP" || e.name == "b.tGz";
        EXPECT_EQ(e.method, stored ? 0 : 8) << e.name;
        EXPECT_EQ(e.flags, stored ? 0 : 2) << e.name;
        EXPECT_EQ(e.localFlags, e.flags) << e.name;
        EXPECT_EQ(e.internal, 0) << e.name;
        if (stored) {
            EXPECT_EQ(e.data, GetFile(m_folder + e.name));
        } else {
            EXPECT_EQ(Inflate(e.data, e.size), GetFile(m_folder + e.name));
        }
    }
}

TEST_F(Zipper, ReadOnlyFileAttributes) {
    ASSERT_TRUE(PutFile(m_folder, "ro.xml", "read only"));
    ASSERT_EQ(::chmod((m_folder + "ro.xml").c_str(), 0444), 0);
    const Package p = Parse(Zip(m_folder));
    ASSERT_EQ(p.entries.size(), 1u);
    // The same check as the deflated test's 0x81800020, here for a file at mode 0444.
    EXPECT_EQ(p.entries[0].external, 0x81000021u);
}

TEST_F(Zipper, EntriesInSortedDepthFirstOrder) {
    for (const char *name :
         {"b.xml", "A.xml", "word/z.xml", "word/_rels/r.rels", "C/x.xml", "[Content_Types].xml"}) {
        ASSERT_TRUE(PutFile(m_folder, name, name));
    }
    const Package p = Parse(Zip(m_folder));
    ASSERT_TRUE(p.parsed);
    std::vector<std::string> names;
    for (const Entry &e : p.entries) {
        names.push_back(e.name);
    }
    // ASCII upper-cased order: "A" < "B" < "C" < "W" < "[", and "_" after the letters.
    EXPECT_EQ(names, (std::vector<std::string>{"A.xml", "b.xml", "C/x.xml", "word/z.xml", "word/_rels/r.rels",
                                               "[Content_Types].xml"}));
}

TEST_F(Zipper, ClampsTimesToTheThirtyTwoBitEra) {
    ASSERT_TRUE(PutFile(m_folder, "old.xml", "old"));
    ASSERT_TRUE(PutFile(m_folder, "new.xml", "new"));
    // Access times are 0 here and do not matter, since the central field carries only the
    // modification time.
    SetTimes(m_folder + "old.xml", -86400 * 365 + 3723, 0); // 1969, 01:02:03
    SetTimes(m_folder + "new.xml", 2524608000 + 7384, 0);   // 2050-01-01 02:03:04
    const Package p = Parse(Zip(m_folder));
    ASSERT_EQ(p.entries.size(), 2u);
    // "new.xml" sorts before "old.xml", so it is entry 0.
    EXPECT_EQ(p.entries[0].name, "new.xml");
    // Out-of-range dates are replaced by the boundary day while the time of day is kept: 2050
    // becomes 2145830400 (2037-12-31 00:00) plus 7384 seconds, and 1969 becomes 0 plus 3723.
    EXPECT_EQ(p.entries[0].centralExtra, Ut(5, {2145830400u + 7384})); // 2037-12-31 02:03:04
    EXPECT_EQ(p.entries[1].centralExtra, Ut(5, {3723u}));              // 1970-01-01 01:02:03
}

TEST_F(Zipper, LeavesOutWhatItCannotWriteAndSaysSo) {
    ASSERT_TRUE(PutFile(m_folder, "good.xml", "good"));
    ASSERT_EQ(::mkfifo((m_folder + "fifo.xml").c_str(), 0600), 0); // no regular file: never read
    const Package withFifo = Parse(Zip(m_folder));
    ASSERT_EQ(withFifo.entries.size(), 1u);
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::Incomplete);
    ASSERT_EQ(::unlink((m_folder + "fifo.xml").c_str()), 0);

    // A name longer than the writer's 259 bytes.
    const std::string longDir(200, 'd');
    // The entry name is 200 + 1 + 60 = 261 bytes, two over the limit, so only good.xml is written.
    ASSERT_TRUE(PutFile(m_folder, longDir + "/" + std::string(60, 'f'), "long"));
    const Package withLong = Parse(Zip(m_folder));
    ASSERT_EQ(withLong.entries.size(), 1u);
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::Incomplete);
    ASSERT_TRUE(m_reader.DeleteFolderTree(m_folder + longDir));

    // 4 GiB or more does not fit the 32-bit size fields (a sparse file costs no disk).
    const int fd = ::open((m_folder + "huge.bin").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 4 << 30 is 4294967296, one more than a 32-bit field can hold.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(4) << 30), 0);
    ::close(fd);
    const Package withHuge = Parse(Zip(m_folder));
    ASSERT_EQ(withHuge.entries.size(), 1u);
    // With the FIFO and the long folder gone, the huge file is the only one left out.
    EXPECT_EQ(withHuge.entries[0].name, "good.xml");
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::Incomplete);
}

TEST_F(Zipper, LinksAreNotFollowed) {
    ASSERT_TRUE(PutFile(m_dir.Path(), "secret.txt", "secret"));
    ASSERT_TRUE(PutFile(m_folder, "a.xml", "a"));
    // A link named like an XML part, pointing outside the folder, gets no entry.
    ASSERT_EQ(::symlink((m_dir.Path() + "secret.txt").c_str(), (m_folder + "link.xml").c_str()), 0);
    const Package p = Parse(Zip(m_folder));
    ASSERT_EQ(p.entries.size(), 1u);
    // Nor is a link standing where the package is to be written.
    ASSERT_EQ(::symlink((m_dir.Path() + "secret.txt").c_str(), (m_dir.Path() + "out.zip").c_str()), 0);
    // The call still returns 1; the failure shows only in the status, and the link's target keeps
    // its bytes.
    EXPECT_EQ(m_reader.ZipFolderToFile(m_dir.Path() + "out.zip", m_folder), 1);
    EXPECT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::CreateFailed);
    EXPECT_EQ(GetFile(m_dir.Path() + "secret.txt"), "secret");
}

TEST_F(Zipper, RoundTripThroughTheSalvager) {
    std::string big;
    // Several hundred kilobytes of markup, so the entry is large.
    for (int i = 0; i < 40000; ++i) {
        big += "<w:p w:rsidR=\"" + std::to_string(i * 7919 % 100000) + "\"/>";
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"word/document.xml", big},
        {"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x01')},
        {"word/embeddings/x.zip", "PK stored"},
        {"[Content_Types].xml", "<Types/>"},
        {"empty.xml", ""},
    };
    for (const auto &[name, data] : files) {
        ASSERT_TRUE(PutFile(m_folder, name, data));
    }
    Zip(m_folder);
    ASSERT_EQ(m_reader.LastZipStatus(), DocumentReader::ZipStatus::Ok);
    const std::string out = m_dir.Path() + "out/";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    ::Zip salvager(m_running);
    ASSERT_EQ(salvager.ScanAndExtract(m_zipPath, out), 1);
    for (const auto &[name, data] : files) {
        // empty.xml is written to the package but not checked here.
        if (!data.empty()) { // the salvager skips entries with zero sizes and CRC
            EXPECT_EQ(GetFile(out + name), data) << name;
        }
    }
    // The package is also tested with the unzip tool when the machine has one.
    if (::system("command -v unzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(::system(("unzip -tqq '" + m_zipPath + "' >/dev/null").c_str()), 0);
    }
}

} // namespace
