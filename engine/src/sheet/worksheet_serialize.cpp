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

namespace {

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();

}  // namespace

std::vector<worksheet_part::row_stretch> worksheet_part::plan_stretches(size_t count,
                                                                        size_t split_bytes) const {
    // about what a row that only patches gave takes in the copy, per cell of its runs
    constexpr size_t kBytesPerNewCell = 40;
    const size_t new_row_bytes = kBytesPerNewCell * std::max<size_t>(patches_.run_columns(), 1);
    const auto row_end = static_cast<int64_t>(patches_.row_count());
    const auto after = [](int64_t number) { return number == kHighest ? kHighest : number + 1; };
    std::vector<row_stretch> plan;
    const size_t rows = rows_.size();
    for (size_t k = 0; k < count; ++k) {
        row_stretch piece{rows * k / count, rows * (k + 1) / count, kLowest, kHighest};
        // a stretch holds the rows that only patches gave before its row elements; the last, also
        // those after them
        if (piece.first != 0) piece.from = after(ordered_row(piece.first - 1).number);
        if (k + 1 != count && piece.last != 0)
            piece.until = after(ordered_row(piece.last - 1).number);
        if (split_bytes != 0) {
            size_t bytes = 0;
            size_t next = piece.first;  // the first row element numbered beyond the rows passed
            for (int64_t number = std::max<int64_t>(piece.from, 0);
                 number < piece.until && number < row_end; ++number) {
                while (next < piece.last && ordered_row(next).number < number) ++next;
                if (!patches_.row_patched(number) ||
                    (next < piece.last && ordered_row(next).number == number)) {
                    continue;
                }
                bytes += new_row_bytes;
                if (bytes < split_bytes || number + 1 >= piece.until) continue;
                // cut after this row: the row elements before the cut go with it
                size_t cut = next;
                while (cut < piece.last && ordered_row(cut).number <= number) ++cut;
                plan.push_back({piece.first, cut, piece.from, number + 1});
                piece.first = cut;
                piece.from = number + 1;
                bytes = 0;
            }
        }
        plan.push_back(piece);
    }
    return plan;
}

void worksheet_part::write_stretch(const row_stretch& piece, std::string& out) const {
    std::vector<int64_t> patched;
    const auto end = static_cast<int64_t>(patches_.row_count());
    for (int64_t number = std::max<int64_t>(piece.from, 0); number < piece.until && number < end;
         ++number) {
        if (patches_.row_patched(number)) patched.push_back(number);
    }
    write_rows(piece.first, piece.last, piece.from, piece.until, patched, out);
}

base::byte_segments worksheet_part::serialize_segments(size_t stretches) const {
    base::byte_segments out;
    out.append_new(std::string(kXmlDeclaration));
    out.append_view(xml_.substr(body_begin_, data_content_begin_ - body_begin_));

    // A large sheet's rows are written in stretches on several threads; each stretch becomes a
    // segment of its own.
    constexpr size_t kBytesPerStretch = size_t{4} << 20;
    if (stretches == 0) {
        stretches =
            std::clamp<size_t>(xml_.size() / kBytesPerStretch, 1, platform::hardware_threads());
    }
    stretches = std::min(stretches, std::max<size_t>(rows_.size(), 1));
    const std::vector<row_stretch> plan = plan_stretches(stretches, 0);
    std::vector<std::string> bodies(plan.size());
    platform::parallel_for(plan.size(), static_cast<unsigned>(plan.size()), [&](size_t k) {
        bodies[k].reserve(
            (data_content_end_ - data_content_begin_ + patches_.size() * 48) / plan.size() + 64);
        platform::advise_large_buffer(bodies[k].data(), bodies[k].capacity());
        write_stretch(plan[k], bodies[k]);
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
    const size_t bytes = std::max<size_t>(stretch_bytes, 1);
    const size_t count =
        std::clamp<size_t>(rows_bytes / bytes, 1, std::max<size_t>(rows_.size(), 1));
    // rows that only patches gave are split too, so that no stretch is much longer than
    // `stretch_bytes` however far down they reach
    stream_plan_ = plan_stretches(count, bytes);
    streamed.stretches = stream_plan_.size();
    streamed.tail = xml_.substr(data_content_end_);
    return streamed;
}

void worksheet_part::write_stretch(size_t stretch, size_t stretches, bool last_reader,
                                   std::string& out) const {
    (void)stretches;  // as stream_rows() gave it, which laid them out
    const row_stretch& piece = stream_plan_[stretch];
    const size_t first = piece.first, last = piece.last;
    out.reserve(out.size() + (first < last
                                  ? ordered_row(last - 1).begin + ordered_row(last - 1).length -
                                        ordered_row(first).begin
                                  : 0));
    write_stretch(piece, out);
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
