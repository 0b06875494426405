// Writing a worksheet's new bytes: the part's head and tail as views of its source, and its rows
// in stretches written on several threads.
#include <algorithm>

#include "platform/large_buffer.h"
#include "platform/parallel.h"
#include "workbook/worksheet.h"
#include "workbook/xml_declaration.h"

namespace tavrel::workbook {

byte_segments Worksheet::serialize_segments(size_t stretches) const {
    byte_segments out;
    out.append_new(std::string(kXmlDeclaration));
    out.append_view(xml_.substr(body_begin_, data_content_begin_ - body_begin_));

    const std::vector<int64_t> patched_rows = patches_.patched_rows();

    // A large sheet's rows are written in stretches on several threads; each stretch becomes a
    // segment of its own.
    constexpr size_t kBytesPerStretch = size_t{4} << 20;
    if (stretches == 0) {
        stretches =
            std::clamp<size_t>(xml_.size() / kBytesPerStretch, 1, platform::hardware_threads());
    }
    stretches = std::min(stretches, std::max<size_t>(order_.size(), 1));
    std::vector<std::string> bodies(stretches);
    platform::parallel_for(stretches, static_cast<unsigned>(stretches), [&](size_t k) {
        const size_t first = order_.size() * k / stretches;
        const size_t last = order_.size() * (k + 1) / stretches;
        bodies[k].reserve(
            (data_content_end_ - data_content_begin_ + patches_.size() * 48) / stretches + 64);
        platform::advise_large_buffer(bodies[k].data(), bodies[k].capacity());
        write_rows(first, last, patched_rows, bodies[k]);
    });
    for (std::string& body : bodies) out.append_new(std::move(body));
    out.append_view(xml_.substr(data_content_end_));
    return out;
}

std::string Worksheet::serialize() const {
    return serialize_segments().joined();
}

}  // namespace tavrel::workbook
