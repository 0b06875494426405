#include "cells/font_size.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace tavrel::workbook {
namespace {

// Whether a decimal number too large or too small for a double is too large: its first
// significant digit stands above the units.
bool beyond_largest(std::string_view number) {
    int64_t magnitude = 0;
    size_t i = 0;
    while (i < number.size() && number[i] == '0') ++i;
    if (i < number.size() && number[i] >= '1' && number[i] <= '9') {
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i, ++magnitude;
    } else if (i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && number[i] == '0') ++i, --magnitude;
    }
    const size_t exponent = number.find_first_of("eE");
    if (exponent != std::string_view::npos) {
        std::string_view digits = number.substr(exponent + 1);
        const bool negative = digits.starts_with('-');
        if (negative || digits.starts_with('+')) digits.remove_prefix(1);
        int64_t value = 0;
        for (const char c : digits) value = std::min<int64_t>(value * 10 + (c - '0'), 1 << 30);
        magnitude += negative ? -value : value;
    }
    return magnitude > 0;
}

}  // namespace

std::optional<double> detail::read_any_font_size(std::string_view raw) {
    // the common value, a whole number of a few digits, is itself: no need for the full reading
    if (!raw.empty() && raw.size() <= 4) {
        int whole = 0;
        bool digits = true;
        for (const char c : raw) {
            digits &= c >= '0' && c <= '9';
            whole = whole * 10 + (c - '0');
        }
        if (digits) return whole;
    }
    const size_t first = raw.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    raw = raw.substr(first, raw.find_last_not_of(" \t\r\n") + 1 - first);
    if (raw.starts_with('+')) {
        raw.remove_prefix(1);
        if (raw.starts_with('+') || raw.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    auto result = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (result.ptr != raw.data() + raw.size()) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = raw.starts_with('-');
        if (!beyond_largest(raw.substr(negative ? 1 : 0))) return negative ? -0.0 : 0.0;
        const double infinity = std::numeric_limits<double>::infinity();
        return negative ? -infinity : infinity;
    }
    if (result.ec != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace tavrel::workbook
