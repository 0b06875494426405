// Writing a worksheet's new bytes: the part's head and tail as views of its source, and its rows
// in stretches written on several threads, or one by one while a save compresses them, so that
// the part's new bytes are never held whole and its source's go as soon as they are written.
#include <algorithm>
#include <limits>

#include "platform/large_buffer.h"
#include "platform/parallel.h"
#include "sheet/worksheet.h"
#include "xml/xml_declaration.h"

namespace tavrel::workbook {

byte_segments worksheet_part::serialize_segments(size_t stretches) const {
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
    stretches = std::min(stretches, std::max<size_t>(rows_.size(), 1));
    std::vector<std::string> bodies(stretches);
    platform::parallel_for(stretches, static_cast<unsigned>(stretches), [&](size_t k) {
        const size_t first = rows_.size() * k / stretches;
        const size_t last = rows_.size() * (k + 1) / stretches;
        bodies[k].reserve(
            (data_content_end_ - data_content_begin_ + patches_.size() * 48) / stretches + 64);
        platform::advise_large_buffer(bodies[k].data(), bodies[k].capacity());
        write_rows(first, last, patched_rows, bodies[k]);
    });
    for (std::string& body : bodies) out.append_new(std::move(body));
    out.append_view(xml_.substr(data_content_end_));
    return out;
}

std::string worksheet_part::serialize() const {
    return serialize_segments().joined();
}

worksheet_part::streamed_rows worksheet_part::stream_rows(size_t stretch_bytes) const {
    streamed_rows streamed;
    streamed.head.append_new(std::string(kXmlDeclaration));
    streamed.head.append_view(xml_.substr(body_begin_, data_content_begin_ - body_begin_));
    const size_t rows_bytes = data_content_end_ - data_content_begin_;
    streamed.stretches = std::clamp<size_t>(rows_bytes / std::max<size_t>(stretch_bytes, 1), 1,
                                            std::max<size_t>(rows_.size(), 1));
    streamed.tail = xml_.substr(data_content_end_);
    return streamed;
}

void worksheet_part::write_stretch(size_t stretch, size_t stretches, bool last_reader,
                                   std::string& out) const {
    std::vector<int64_t> patched_rows;
    const size_t first = rows_.size() * stretch / stretches;
    const size_t last = rows_.size() * (stretch + 1) / stretches;
    // the rows that only this call gave a cell, which the stretch writes before its own rows
    const int64_t after =
        first == 0 ? std::numeric_limits<int64_t>::min() : ordered_row(first - 1).number;
    const int64_t until =
        last == rows_.size() ? std::numeric_limits<int64_t>::max() : ordered_row(last).number;
    const int64_t highest_patched = static_cast<int64_t>(patches_.row_count());
    for (int64_t number = std::max<int64_t>(after + 1, 0);
         number < until && number < highest_patched; ++number) {
        if (patches_.row_patched(number)) patched_rows.push_back(number);
    }
    out.reserve(out.size() + (first < last
                                  ? ordered_row(last - 1).begin + ordered_row(last - 1).length -
                                        ordered_row(first).begin
                                  : 0));
    write_rows(first, last, patched_rows, out);
    // Rows in order read only their own bytes and those between them and the row before, so
    // the pages wholly inside this stretch's rows are read by no other stretch. Out of order,
    // a row can read another row of its number anywhere in the part.
    if (last_reader && rows_in_order_ && first < last) {
        const row_record& front = ordered_row(first);
        const row_record& back = ordered_row(last - 1);
        platform::release_pages(xml_.data() + front.begin, back.begin + back.length - front.begin);
    }
}

}  // namespace tavrel::workbook
