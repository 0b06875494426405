// Writing a worksheet's new bytes: the part's head and tail as views of its source, and its rows
// in stretches written on several threads.
#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/large_buffer.h"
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
    constexpr unsigned kMaxStretches = 8;
    if (stretches == 0) {
        const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxStretches);
        stretches = std::clamp<size_t>(xml_.size() / kBytesPerStretch, 1, cores);
    }
    stretches = std::min(stretches, std::max<size_t>(order_.size(), 1));
    std::vector<std::string> bodies(stretches);
    std::vector<std::exception_ptr> failures(stretches);
    const auto write_stretch = [&](size_t k) {
        try {
            const size_t first = order_.size() * k / stretches;
            const size_t last = order_.size() * (k + 1) / stretches;
            bodies[k].reserve(
                (data_content_end_ - data_content_begin_ + patches_.size() * 48) / stretches + 64);
            platform::advise_large_buffer(bodies[k].data(), bodies[k].capacity());
            write_rows(first, last, patched_rows, bodies[k]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < stretches; ++k) {
        try {
            helpers.emplace_back(write_stretch, k);
        } catch (const std::system_error&) {
            write_stretch(k);  // no thread to spare
        }
    }
    write_stretch(0);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    for (std::string& body : bodies) out.append_new(std::move(body));
    out.append_view(xml_.substr(data_content_end_));
    return out;
}

std::string Worksheet::serialize() const {
    return serialize_segments().joined();
}

}  // namespace tavrel::workbook
