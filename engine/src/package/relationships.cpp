#include "package/relationships.h"

#include <algorithm>
#include <vector>

namespace tavrel::workbook {

std::string relationships_part_of(std::string_view part) {
    size_t slash = part.rfind('/');
    std::string folder(slash == std::string_view::npos ? "" : part.substr(0, slash + 1));
    std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    return folder + "_rels/" + file + ".rels";
}

std::string resolve_target(std::string_view source_part, std::string_view target) {
    // percent-encoding stays: a part is looked up by its key (part_name_key()), which decodes
    // it once, and a name decoded here would be decoded twice
    std::string path(target);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string> segments;
    if (path.empty() || path.front() != '/') {
        size_t slash = source_part.rfind('/');
        std::string_view folder =
            slash == std::string_view::npos ? "" : source_part.substr(0, slash);
        size_t start = 0;
        while (start < folder.size()) {
            size_t end = folder.find('/', start);
            if (end == std::string_view::npos) end = folder.size();
            segments.emplace_back(folder.substr(start, end - start));
            start = end + 1;
        }
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& segment : segments) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

}  // namespace tavrel::workbook
