#pragma once

#include "platform/folder.h"

#include <cstdlib>
#include <string>

// A fresh folder under TMPDIR for one test, removed (without following links) at the end.
class TestFolder {
public:
    TestFolder() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/dotm-test-XXXXXX";
        char *made = ::mkdtemp(pattern.data());
        m_path = made ? platform::WithTrailingSlash(made) : std::string();
    }
    ~TestFolder() {
        if (!m_path.empty()) {
            platform::RemoveTree(m_path);
        }
    }
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;

    // The folder's path, ending with "/".
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};
