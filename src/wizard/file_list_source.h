#pragma once

#include <string>
#include <vector>

// The page whose list a batch save works through. The file-list page implements it; the save page
// asks its owner for it and copies the list when Save is pressed, so a run never reads another
// page's controls and never holds a pointer into them.
class FileListSource {
public:
    virtual ~FileListSource() = default;
    // The source paths of the list, in list order, as the file system's bytes. User-interface
    // thread only.
    virtual std::vector<std::string> FileListSnapshot() const = 0;
};
