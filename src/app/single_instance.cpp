/*
 * Claims a name by binding a Unix stream socket to it in the abstract namespace: a second bind to
 * the same name fails with EADDRINUSE, reported as ERROR_ALREADY_EXISTS, and closing the socket in
 * the destructor frees the name.
 */
#include "app/single_instance.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

CSingleInstanceMutex::CSingleInstanceMutex(const std::string &name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading zero byte puts the name in the abstract namespace: no file, nothing stale.
    if (name.size() + 1 > sizeof(address.sun_path)) {
        m_dwLastError = ENAMETOOLONG;
        return;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length covers the leading zero and the name only, so no terminating zero becomes part of
    // the bound name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

    m_hMutex = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_hMutex < 0) {
        m_dwLastError = static_cast<std::uint32_t>(errno);
        return;
    }
    if (bind(m_hMutex, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        const int error = errno;
        m_dwLastError = error == EADDRINUSE ? ERROR_ALREADY_EXISTS : static_cast<std::uint32_t>(error);
        close(m_hMutex);
        m_hMutex = -1;
    }
}

CSingleInstanceMutex::~CSingleInstanceMutex() {
    if (m_hMutex >= 0) {
        close(m_hMutex);
        m_hMutex = -1;
    }
}
