#include "document/document_reader.h"

int DocumentReader::WriteHtmlPreview(const std::string &) {
    return 0;
}
