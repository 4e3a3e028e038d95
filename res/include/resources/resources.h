#pragma once

#include <cstddef>

// The raw-data resources compiled into the program: the bytes the core writes into the work
// folder. Qt-free; the bytes are static and read-only, so any thread may use them.
namespace resources {

constexpr int IDR_PROGRESS_PAGE = 177;    // "temp.mht": the progress page, a MIME web archive
constexpr int IDR_TEMPLATE_PACKAGE = 182; // "Sample.Dotm": the template package of the rebuild

struct Resource {
    const unsigned char *data; // static storage, never freed; null when there is no such resource
    std::size_t size;
};

// The bytes of resource id; {nullptr, 0} for an id the program does not hold.
Resource FindResource(int id);

} // namespace resources
