// The bytes of a part as pieces written back to back: views of source bytes, which are not
// copied, and new bytes owned here. Lets a large part that is mostly its source be written
// without a second copy of it in memory.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::base {

class byte_segments {
  public:
    byte_segments() = default;
    // the views point into owned strings, whose addresses a move of the deque keeps
    byte_segments(byte_segments&&) = default;
    byte_segments& operator=(byte_segments&&) = default;
    byte_segments(const byte_segments&) = delete;
    byte_segments& operator=(const byte_segments&) = delete;

    // Source bytes, which must outlive this object.
    void append_view(std::string_view bytes) {
        if (!bytes.empty()) segments_.push_back(bytes);
    }
    void append_new(std::string bytes) {
        if (bytes.empty()) return;
        owned_.push_back(std::move(bytes));
        segments_.push_back(owned_.back());
    }

    const std::vector<std::string_view>& segments() const { return segments_; }
    std::string joined() const {
        size_t size = 0;
        for (std::string_view s : segments_) size += s.size();
        std::string out;
        out.reserve(size);
        for (std::string_view s : segments_) out += s;
        return out;
    }

  private:
    std::deque<std::string> owned_;
    std::vector<std::string_view> segments_;
};

}  // namespace tavrel::base
