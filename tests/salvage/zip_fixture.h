#pragma once

// Small builders for salvage tests: ZIP records made byte by byte, a recording progress target and
// a few file helpers.

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/progress.h"

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace salvage_test {

inline void Put16(std::string &out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string &out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void Put64(std::string &out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

struct Header {
    std::uint16_t version = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 1;
    std::uint32_t compressed = 0;
    std::uint32_t uncompressed = 0;
    std::string name;
    std::string extra;
    std::uint16_t nameLength = 0xFFFF;  // 0xFFFF: the name's own length
    std::uint16_t extraLength = 0xFFFF; // 0xFFFF: the extra field's own length
};

// A 30-byte local file header (APPNOTE 4.3.7) followed by the name and the extra field.
inline std::string LocalHeader(const Header &h) {
    std::string out = "PK\x03\x04";
    Put16(out, h.version);
    Put16(out, h.flags);
    Put16(out, h.method);
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, h.crc);
    Put32(out, h.compressed);
    Put32(out, h.uncompressed);
    Put16(out, h.nameLength == 0xFFFF ? static_cast<std::uint32_t>(h.name.size()) : h.nameLength);
    Put16(out, h.extraLength == 0xFFFF ? static_cast<std::uint32_t>(h.extra.size()) : h.extraLength);
    return out + h.name + h.extra;
}

inline std::uint32_t Crc(const std::string &data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string RawDeflate(const std::string &data, int level = 6) {
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Raw DEFLATE of text with a full flush after its first flushAt bytes (the stream is byte-aligned
// there, at `cut`), then the rest finished: the stream cut at `cut` holds exactly those bytes.
struct FlushedDeflate {
    std::string stream;
    std::size_t cut = 0;
};
inline FlushedDeflate DeflateWithFlush(const std::string &text, std::size_t flushAt, int level = 8) {
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, text.size()) + 64, '\0');
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    s.avail_in = static_cast<uInt>(flushAt);
    deflate(&s, Z_FULL_FLUSH);
    FlushedDeflate result;
    result.cut = s.total_out;
    s.avail_in = static_cast<uInt>(text.size() - flushAt);
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    result.stream = out;
    return result;
}

// A whole entry whose header carries its real sizes: stored (method 0) or deflated (method 8).
inline std::string Entry(const std::string &name, const std::string &content, std::uint16_t method = 0) {
    Header h;
    h.name = name;
    h.method = method;
    const std::string data = method == 8 ? RawDeflate(content) : content;
    h.crc = Crc(content);
    h.compressed = static_cast<std::uint32_t>(data.size());
    h.uncompressed = static_cast<std::uint32_t>(content.size());
    return LocalHeader(h) + data;
}

// A Zip64 extended information block of zeros (APPNOTE 4.5.3), as streaming writers put in a local
// header whose sizes are not known yet.
inline std::string Zip64Extra() {
    std::string extra;
    Put16(extra, 1);
    Put16(extra, 16);
    Put64(extra, 0);
    Put64(extra, 0);
    return extra;
}

// A data descriptor (APPNOTE 4.3.9), with or without its signature, 32- or 64-bit sizes.
inline std::string Descriptor(bool signature, bool zip64, std::uint32_t crc, std::uint64_t compressed,
                              std::uint64_t uncompressed) {
    std::string out = signature ? "PK\x07\x08" : "";
    Put32(out, crc);
    if (zip64) {
        Put64(out, compressed);
        Put64(out, uncompressed);
    } else {
        Put32(out, static_cast<std::uint32_t>(compressed));
        Put32(out, static_cast<std::uint32_t>(uncompressed));
    }
    return out;
}

// A stored entry written as a stream (flag bit 3, CRC-32 and sizes 0 in its local header), its data
// and its data descriptor: with or without the signature; with zip64, the local header has a Zip64
// extra field and the descriptor 64-bit sizes.
inline std::string StreamedStored(const std::string &name, const std::string &data, bool signature,
                                  bool zip64, std::uint32_t crc) {
    Header h;
    h.name = name;
    h.flags = 8;
    h.crc = 0;
    if (zip64) {
        h.version = 45;
        h.extra = Zip64Extra();
    }
    return LocalHeader(h) + data + Descriptor(signature, zip64, crc, data.size(), data.size());
}
inline std::string StreamedStored(const std::string &name, const std::string &data, bool signature,
                                  bool zip64) {
    return StreamedStored(name, data, signature, zip64, Crc(data));
}

// A deflated entry written as a stream (flag bit 3): the local header holds the given CRC-32 and
// sizes (writers put zeros there, damaged files anything), then the DEFLATE data and, unless
// descriptor is "", the data descriptor: "sig", "nosig", "zip64" (with a Zip64 extra field, signed)
// or "zip64-nosig".
struct StreamedDeflate {
    std::string name;
    std::string data; // the DEFLATE stream
    std::uint32_t crc = 0;
    std::uint64_t size = 0; // of the content
    std::string descriptor = "sig";
    std::uint32_t localCrc = 0;
    std::uint32_t localCompressed = 0;
    std::uint32_t localUncompressed = 0;
};
inline StreamedDeflate Streamed(const std::string &name, const std::string &content, int level = 6) {
    StreamedDeflate s;
    s.name = name;
    s.data = RawDeflate(content, level);
    s.crc = Crc(content);
    s.size = content.size();
    return s;
}
inline std::string Bytes(const StreamedDeflate &s) {
    Header h;
    h.name = s.name;
    h.flags = 0x0808;
    h.method = 8;
    h.crc = s.localCrc;
    h.compressed = s.localCompressed;
    h.uncompressed = s.localUncompressed;
    const bool zip64 = s.descriptor.rfind("zip64", 0) == 0;
    if (zip64) {
        h.version = 45;
        h.extra = Zip64Extra();
    }
    const std::string out = LocalHeader(h) + s.data;
    if (s.descriptor.empty()) {
        return out;
    }
    const bool signature = s.descriptor == "sig" || s.descriptor == "zip64";
    return out + Descriptor(signature, zip64, s.crc, s.data.size(), s.size);
}

// Enough of a central directory for the scan to stop at.
inline std::string CentralDirectory() {
    std::string out = "PK\x01\x02";
    out += std::string(42, '\0');
    out += "PK\x05\x06";
    out += std::string(18, '\0');
    return out;
}

// Records every message as "R(a,b)" or "P(x)"; an optional hook runs after each (to stop a run).
class Recorder : public platform::ProgressTarget {
public:
    void Send(unsigned message, std::uint64_t wParam, std::int64_t lParam) override {
        if (message == platform::UM_PROGRESS_RANGE) {
            m_log.push_back("R(" + std::to_string(wParam) + "," + std::to_string(lParam) + ")");
        } else if (message == platform::UM_PROGRESS_POS && lParam == 0) {
            m_log.push_back("P(" + std::to_string(wParam) + ")");
        } else {
            m_log.push_back("?(" + std::to_string(message) + ")");
        }
        if (m_hook) {
            m_hook(m_log.back());
        }
    }
    std::string Text() const {
        std::string out;
        for (const std::string &m : m_log) {
            out += (out.empty() ? "" : " ") + m;
        }
        return out;
    }
    const std::vector<std::string> &Log() const { return m_log; }
    std::function<void(const std::string &)> m_hook;

private:
    std::vector<std::string> m_log;
};

inline bool WriteFile(const std::string &path, const std::string &data) {
    return platform::WriteWholeFile(path, data.data(), data.size());
}

inline std::string ReadFile(const std::string &path) {
    std::string out;
    platform::ReadWholeFile(path, out);
    return out;
}

inline bool IsFile(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Everything below root as "relative/path" (folders end with "/", links with "@"), in listing order.
inline void ListTree(const std::string &root, const std::string &prefix, std::vector<std::string> &out) {
    std::vector<platform::FoundEntry> entries;
    platform::ListFolder(root, entries);
    for (const platform::FoundEntry &e : entries) {
        if (e.isSymlink) {
            out.push_back(prefix + e.name + "@");
        } else if (e.isDirectory) {
            out.push_back(prefix + e.name + "/");
            ListTree(e.path, prefix + e.name + "/", out);
        } else {
            out.push_back(prefix + e.name);
        }
    }
}
inline std::vector<std::string> ListTree(const std::string &root) {
    std::vector<std::string> out;
    ListTree(root, "", out);
    return out;
}

} // namespace salvage_test
