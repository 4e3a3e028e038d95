#pragma once

#include <cstdint>
#include <string>

// The single-instance mutex of the program, "Global\{KORVANELDOTMRECOVERYV2.0_EXE_RUNNING}".
inline constexpr const char *kSingleInstanceMutexName = "Global\\{KORVANELDOTMRECOVERYV2.0_EXE_RUNNING}";
// The mutex existed already: another instance runs.
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;

// The single-instance mutex: a Unix socket bound to the mutex's name in the abstract namespace. The
// name is machine-wide (every user of the same network namespace sees it) and goes away with the
// last process holding it, so a crashed instance leaves nothing behind. Make it before the
// application object, on the main thread; it is held for the life of the object.
class CSingleInstanceMutex {
public:
    explicit CSingleInstanceMutex(const std::string &name = kSingleInstanceMutexName);
    ~CSingleInstanceMutex();
    CSingleInstanceMutex(const CSingleInstanceMutex &) = delete;
    CSingleInstanceMutex &operator=(const CSingleInstanceMutex &) = delete;

    // ERROR_ALREADY_EXISTS when another holder of the name runs; 0 when this object holds it; any
    // other value (the system's error number) when it could not be made, which lets the start go on.
    std::uint32_t m_dwLastError = 0;
    // The bound socket; -1 when this object holds nothing.
    int m_hMutex = -1;
};
