#include "strings/shared_strings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "cells/cell_ref.h"
#include "cells/font_size.h"
#include "platform/parallel.h"
#include "strings/string_item.h"
#include "xml/xml_declaration.h"
#include "xml/xml_encoding.h"
#include "xml/xml_scanner.h"
#include "xml/xml_text.h"

namespace tavrel::workbook {
namespace {

using xml::token;
using xml::token_kind;

std::string format_size(double size) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, size);
    return std::string(buffer, result.ptr);
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A hash of bytes read eight at a time, going on from `seed`.
uint64_t hash_bytes(std::string_view bytes, uint64_t seed) {
    const auto word_at = [](const char* at) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    const auto step = [](uint64_t h, uint64_t word) {
        h ^= word * 0x87C37B91114253D5ull;
        h = (h << 31) | (h >> 33);
        return h * 0x4CF5AD432745937Full;
    };
    uint64_t h = seed ^ (bytes.size() * 0x9E3779B97F4A7C15ull);
    const char* at = bytes.data();
    size_t left = bytes.size();
    for (; left > 8; at += 8, left -= 8) h = step(h, word_at(at));
    // the last word is the last eight bytes, some of them hashed twice; a shorter text is one
    // word padded with zeros (its length was hashed)
    uint64_t last = 0;
    if (bytes.size() >= 8) {
        last = word_at(bytes.data() + bytes.size() - 8);
    } else {
        for (size_t i = 0; i < left; ++i)
            last |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    }
    h = step(h, last);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}
// The seeds of the two ways item_hash() hashes an item.
constexpr uint64_t kRunItemSeed = 0x243F6A8885A308D3ull, kWholeItemSeed = 0x13198A2E03707344ull;

// A reader drops white space at a text's edges unless asked to keep it: any of the four
// characters XML counts as white space.
bool needs_preserve(std::string_view text) {
    auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return !text.empty() && (edge(text.front()) || edge(text.back()));
}

}  // namespace

namespace {

void append_open(std::string_view prefix, std::string_view name, std::string& out) {
    out += '<';
    out += prefix;
    out += name;
}

void append_close(std::string_view prefix, std::string_view name, std::string& out) {
    out += "</";
    out += prefix;
    out += name;
    out += '>';
}

// Appends the start of a run's XML: its start tag, and its properties when it has a font.
void append_run_start(const RunFont* font, std::string_view prefix, std::string& out) {
    append_open(prefix, "r>", out);
    if (!font) return;
    append_open(prefix, "rPr>", out);
    if (!font->family.empty()) {
        append_open(prefix, "rFont val=\"", out);
        xml::append_escaped_attribute(font->family, out);
        out += "\"/>";
    }
    if (font->size > 0) {
        append_open(prefix, "sz val=\"", out);
        out += format_size(font->size);
        out += "\"/>";
    }
    append_close(prefix, "rPr", out);
}

// Appends the rest of a run's XML: its text element and end tag.
void append_run_text(std::string_view text, std::string_view prefix, std::string& out) {
    append_open(prefix, needs_preserve(text) ? "t xml:space=\"preserve\">" : "t>", out);
    xml::append_escaped_xstring(text, out);
    append_close(prefix, "t", out);
    append_close(prefix, "r", out);
}

}  // namespace

void append_shared_string_item_xml(const text_runs& runs, std::string_view prefix,
                                   std::string& out) {
    append_open(prefix, "si>", out);
    for (const TextRun& run : runs) {
        append_run_start(run.font ? &*run.font : nullptr, prefix, out);
        append_run_text(run.text, prefix, out);
    }
    append_close(prefix, "si", out);
}

std::string shared_string_item_xml(const text_runs& runs, std::string_view prefix) {
    std::string out;
    append_shared_string_item_xml(runs, prefix, out);
    return out;
}

namespace {

// What reading the items of a stretch of the table found: the items, where the reading
// stopped, and why.
struct item_stretch {
    item_index items;          // but for the first stretch's, which go to the table's index
    size_t stop = 0;           // the position of the reading when it stopped
    bool at_limit = false;     // it stopped at the limit, between two tokens
    bool root_closed = false;  // it read an end tag at the root's level
    bool intact = false;       // which was the root's
    size_t items_end = 0;      // the end of its last item, 0 when it read none
};

// Reads the items from `from`, at the root's level, until a token would begin at or past
// `limit`, an end tag closes the root, or the part is damaged. Each item is handed to `keep`.
// `item_tag` is the items' start tag as the root's prefix makes it (`<si>`, `<x:si>`), which
// stands for an item as it stands; `names` are the namespaces in scope within the root, by which
// any other tag is told an item or not.
template <typename Keep>
item_stretch read_item_stretch(std::string_view xml, size_t from, size_t limit,
                               std::string_view root_name, std::string_view item_tag,
                               const xml::namespace_scope& names, Keep&& keep) {
    item_stretch read;
    xml::scanner s(xml, from);
    // the name within the start tag, without its brackets
    const std::string_view item_name = item_tag.substr(1, item_tag.size() - 2);
    const bool unprefixed = item_name == "si";
    while (true) {
        const size_t at = s.position();
        if (at >= limit) {
            read.at_limit = true;
            break;
        }
        // an item's start tag as it mostly stands needs no token: the tokenizer would read it
        // as this name and end it there
        bool plain_refused = false;
        if (unprefixed ? xml.size() - at >= 4 && std::memcmp(xml.data() + at, "<si>", 4) == 0
                       : xml.substr(at, item_tag.size()) == item_tag) {
            const size_t end = string_item_end(xml, at + item_tag.size(), item_name);
            if (end != 0) {
                keep(item_index::span{at, end});
                read.items_end = end;
                s = xml::scanner(xml, end);
                continue;
            }
            plain_refused = true;  // the same reading of the token below would refuse it again
        }
        const token t = s.next();
        if (t.kind == token_kind::end_tag) {
            read.root_closed = true;
            read.intact = t.name == root_name;
            break;
        }
        if (t.kind == token_kind::error || t.kind == token_kind::end_of_input) break;
        if (t.kind != token_kind::start_tag && t.kind != token_kind::empty_tag) continue;
        const bool is_item = names.is_main(t.name, t.attributes, "si");
        // items of the common shapes are read without tokens, the rest by the tokenizer
        const size_t end = t.kind == token_kind::empty_tag ? t.end
                           : plain_refused                 ? 0
                                           : xml::skip_plain_element(xml, t.end, t.name);
        if (end != 0) {
            s = xml::scanner(xml, end);
        } else if (!xml::skip_element(s, t)) {
            break;
        }
        if (is_item) {
            keep(item_index::span{t.begin, s.position()});
            read.items_end = s.position();
        }
    }
    read.stop = s.position();
    return read;
}

// Where the stretches after the first begin: each at the first item start tag at or after an
// even share of the items' bytes. A start tag found there may lie inside a comment or CDATA;
// the reading of the stretch before then passes it, and the stretches after it are read again.
std::vector<size_t> stretch_starts(std::string_view xml, size_t from, size_t stretches,
                                   const std::string& item_tag) {
    std::vector<size_t> starts;
    const size_t length = xml.size() - from;
    for (size_t k = 1; k < stretches; ++k) {
        size_t at = xml.find(item_tag, from + length / stretches * k);
        while (at != std::string_view::npos && at + item_tag.size() < xml.size() &&
               std::string_view(" \t\r\n>/").find(xml[at + item_tag.size()]) ==
                   std::string_view::npos) {
            at = xml.find(item_tag, at + 1);
        }
        if (at == std::string_view::npos || at + item_tag.size() >= xml.size()) break;
        if (!starts.empty() && at <= starts.back()) continue;
        starts.push_back(at);
    }
    return starts;
}

}  // namespace

// A load between begin_load() and finish_load(): what the part's start showed, and the
// stretches of items being read.
struct SharedStringTable::loading {
    bool stray_text = false;   // text beside the root element
    bool root_read = false;    // the root is the table's: its end is read by finish_load()
    bool items_begun = false;  // its items are being read in stretches
    std::string item_tag;
    std::vector<size_t> starts;      // of the stretches
    std::vector<item_stretch> read;  // each once finished
    std::vector<bool> finished;      // under join_mutex
    size_t declared_items = 0;       // as the root declares them, where believed
    size_t last = 0;                 // the last stretch whose items are in the index
    bool chain_broken = false;       // a stretch after `last` does not count
    std::mutex join_mutex;
    platform::parallel_batch batch;  // last: its reading is waited for before the rest goes
};

SharedStringTable::SharedStringTable() = default;
SharedStringTable::~SharedStringTable() = default;

void SharedStringTable::begin_reading_items(std::string_view xml, size_t from, size_t stretches,
                                            bool beside) {
    if (stretches == 0) {
        // A large table is read on several cores, in stretches long enough that each pays for
        // what it costs, and several to a thread: the threads take them as they come free, so
        // that one slowed by other work beside it does not hold the others up.
        constexpr size_t kStretchBytes = size_t{8} << 20;
        constexpr size_t kStretchesPerThread = 4;
        stretches = std::clamp<size_t>((xml.size() - from) / kStretchBytes, 1,
                                       kStretchesPerThread * platform::hardware_threads());
    }
    loading& l = *loading_;
    l.items_begun = true;
    l.item_tag = "<" + prefix_ + "si>";
    l.starts = stretch_starts(xml, from, stretches, "<" + prefix_ + "si");
    l.starts.insert(l.starts.begin(), from);
    l.read.resize(l.starts.size());
    l.finished.assign(l.starts.size(), false);
    // The calling thread reads too, but only once it finishes the load: reading beside other
    // work, the pool's threads may take every stretch.
    const size_t stretch_count = l.starts.size();
    const size_t pool_threads = std::min<size_t>(platform::hardware_threads() - 1,
                                                 beside ? stretch_count : stretch_count - 1);
    l.batch = platform::parallel_batch(stretch_count, static_cast<unsigned>(pool_threads),
                                       [this, &l, xml](size_t k) { read_stretch(l, xml, k); });
}

void SharedStringTable::read_stretch(loading& l, std::string_view xml, size_t k) {
    const size_t limit = k + 1 < l.starts.size() ? l.starts[k + 1] : std::string_view::npos;
    item_stretch stretch;
    if (k == 0) {
        stretch =
            read_item_stretch(xml, l.starts[k], limit, root_name_, l.item_tag, names_,
                              [this](item_index::span item) { source_items_.push_back(item); });
    } else {
        item_index items;
        if (l.declared_items != 0) {
            // the stretch's share of the declared items, and some to spare
            const double length = static_cast<double>(std::min(limit, xml.size()) - l.starts[k]);
            const auto share = static_cast<size_t>(static_cast<double>(l.declared_items) * length /
                                                   static_cast<double>(xml.size()));
            items.reserve(share + share / 8 + 64);
        }
        stretch = read_item_stretch(xml, l.starts[k], limit, root_name_, l.item_tag, names_,
                                    [&items](item_index::span item) { items.push_back(item); });
        stretch.items = std::move(items);
    }
    // A stretch counts only when the one before stopped exactly where it begins: both then
    // read the tokens that one reading from the start would. Each that counts joins the index
    // as soon as the ones before it have, so that the copying of the items is spread over the
    // reading rather than left to its end.
    const std::lock_guard lock(l.join_mutex);
    l.read[k] = std::move(stretch);
    l.finished[k] = true;
    while (!l.chain_broken && l.last + 1 < l.starts.size() && l.finished[l.last] &&
           l.finished[l.last + 1]) {
        if (!l.read[l.last].at_limit || l.read[l.last].stop != l.starts[l.last + 1]) {
            l.chain_broken = true;
            break;
        }
        source_items_.append(l.read[l.last + 1].items);
        l.read[l.last + 1].items.clear();
        ++l.last;
    }
}

size_t SharedStringTable::finish_reading_items(std::string_view xml) {
    loading& l = *loading_;
    l.batch.join();
    for (size_t k = 0; k <= l.last; ++k) {
        if (l.read[k].items_end != 0) items_end_ = l.read[k].items_end;
    }
    // past the last stretch that counts, the reading goes on from where it stopped
    item_stretch& stop = l.read[l.last];
    if (stop.at_limit) {
        stop = read_item_stretch(xml, stop.stop, std::string_view::npos, root_name_, l.item_tag,
                                 names_,
                                 [this](item_index::span item) { source_items_.push_back(item); });
        if (stop.items_end != 0) items_end_ = stop.items_end;
    }
    intact_ = stop.intact;
    return stop.stop;
}

void SharedStringTable::load(std::string_view xml, std::string default_namespace,
                             size_t stretches) {
    start_loading(xml, std::move(default_namespace), stretches, false);
    finish_load();
}

void SharedStringTable::begin_load(std::string_view xml, std::string default_namespace) {
    start_loading(xml, std::move(default_namespace), 0, true);
}

void SharedStringTable::start_loading(std::string_view xml, std::string default_namespace,
                                      size_t stretches, bool beside) {
    default_namespace_ = std::move(default_namespace);
    const auto utf8 = xml::utf8_view(xml, decoded_);
    if (!utf8) {
        readable_ = false;
        damage_note_ = "its encoding cannot be read";
        return;
    }
    loading_ = std::make_unique<loading>();
    xml = xml_ = *utf8;
    body_begin_ = skip_xml_declaration(xml);
    xml::scanner s(xml, body_begin_);
    token root;
    bool& stray_text = loading_->stray_text;
    size_t stray_at = 0;
    do {
        root = s.next();
        if (root.kind == token_kind::text && !is_blank(root.value) && !stray_text) {
            stray_text = true;
            stray_at = root.begin;
        }
    } while (root.kind == token_kind::text || root.kind == token_kind::comment ||
             root.kind == token_kind::instruction);
    // a part without any element holds no items, which an empty table stands for; anything
    // else that is not a table cannot be written back as one
    readable_ = !stray_text && root.kind == token_kind::end_of_input;
    damage_at_ = stray_text ? stray_at : root.begin;
    names_ = xml::namespace_scope();
    names_.enter(root.attributes);
    if ((root.kind == token_kind::start_tag || root.kind == token_kind::empty_tag) &&
        names_.is_main(root.name, "sst")) {
        loading_->root_read = true;
        root_found_ = true;
        root_name_ = root.name;
        root_empty_ = root.kind == token_kind::empty_tag;
        root_begin_ = root.begin;
        root_end_ = items_end_ = root.end;
        root_attributes_ = root.attributes;
        if (!root.prefix().empty()) prefix_ = std::string(root.prefix()) + ":";
        intact_ = root_empty_;
        // The index is made as large as the items the table declares, so that it is not copied
        // as it grows (at a million items the copy would hold both sizes at once); a count the
        // part cannot hold, at the length of a short item, is not believed.
        constexpr size_t kShortItemBytes = 32;
        std::string_view declared;
        std::string storage;
        int64_t declared_items = 0;
        if (xml::find_attribute_value(root_attributes_, "uniqueCount", declared, storage) &&
            parse_decimal(declared, declared_items) && declared_items > 0 &&
            static_cast<uint64_t>(declared_items) <= xml.size() / kShortItemBytes) {
            source_items_.reserve(static_cast<size_t>(declared_items));
            loading_->declared_items = static_cast<size_t>(declared_items);
        }
        if (!root_empty_) begin_reading_items(xml, root.end, stretches, beside);
    }
}

void SharedStringTable::finish_load() {
    if (!loading_) return;
    const loading& l = *loading_;
    if (l.root_read) {
        const size_t items_stop = l.items_begun ? finish_reading_items(xml_) : root_end_;
        xml::scanner s(xml_, items_stop);
        tail_begin_ = items_end_;
        readable_ = !l.stray_text && intact_ && xml::only_misc_remains(s);
        if (!l.stray_text) damage_at_ = intact_ ? s.position() : items_stop;
        std::string_view raw;
        std::string storage;
        int64_t value;
        if (xml::find_attribute_value(root_attributes_, "count", raw, storage) &&
            parse_decimal(raw, value)) {
            count_ = value;
        }
        if (xml::find_attribute_value(root_attributes_, "uniqueCount", raw, storage) &&
            parse_decimal(raw, value)) {
            unique_count_ = value;
        }
    }
    loading_.reset();
    int64_t source_count = count_, source_unique = unique_count_;
    // uniqueCount says how many items the table holds, whatever the count of references is
    if (count_ == 0) count_ = static_cast<int64_t>(source_items_.size());
    if (unique_count_ == 0) unique_count_ = static_cast<int64_t>(source_items_.size());
    counts_defaulted_ = source_count != count_ || source_unique != unique_count_;
}

fault SharedStringTable::damage() const {
    if (readable_) return {};
    fault why{fault_reason::broken_part};
    if (!damage_note_.empty()) {
        why.detail = damage_note_;
        return why;
    }
    // a UTF-8 copy of another encoding lacks the part's declaration and mark: its places are
    // not the part's
    if (transcoded()) return why;
    why.offset = damage_at_;
    why.detail = line_and_column(xml_, damage_at_);
    return why;
}

SharedStringTable::xml_pieces SharedStringTable::added_pieces(const added_item& item) const {
    if (item.font == kWholeXml) return {{}, added_bytes(item), {}};
    return {run_fonts_[item.font].start[item.preserve], added_bytes(item), run_end_};
}

void SharedStringTable::append_added_xml(const added_item& item, std::string& out) const {
    const xml_pieces pieces = added_pieces(item);
    out += pieces.start;
    out += pieces.text;
    out += pieces.end;
}

std::string_view SharedStringTable::added_xml(size_t added, std::string& scratch) const {
    const added_item& item = added_[added];
    if (item.font == kWholeXml) return added_bytes(item);
    scratch.clear();
    append_added_xml(item, scratch);
    return scratch;
}

text_runs SharedStringTable::runs(size_t index) const {
    if (index >= source_items_.size()) {
        const size_t added = index - source_items_.size();
        text_runs runs;
        std::string scratch;
        if (added < added_.size())
            parse_string_item(added_xml(added, scratch), names_, &runs, nullptr);
        return runs;
    }
    const span item = source_items_[index];
    // a large item referred to by many cells is parsed once, not once per cell
    bool large = item.end - item.begin > kLargeItemBytes;
    if (large) {
        for (const auto& cached : large_items_) {
            if (cached.first == index) return cached.second;
        }
    }
    text_runs runs;
    parse_string_item(xml_.substr(item.begin, item.end - item.begin), names_, &runs, nullptr);
    if (large) {
        if (large_items_.size() == kLargeItemSlots) large_items_.erase(large_items_.begin());
        large_items_.emplace_back(index, runs);
    }
    return runs;
}

std::optional<text_runs> SharedStringTable::source_runs(int64_t index, std::string* text) const {
    text_runs runs;
    if (text) text->clear();
    if (index < 0) return runs;
    if (static_cast<uint64_t>(index) >= source_items_.size()) return std::nullopt;
    const span item = source_items_[static_cast<size_t>(index)];
    parse_string_item(xml_.substr(item.begin, item.end - item.begin), names_, &runs, text);
    return runs;
}

std::string SharedStringTable::text(size_t index) const {
    std::string text;
    if (index < source_items_.size()) {
        const span item = source_items_[index];
        parse_string_item(xml_.substr(item.begin, item.end - item.begin), names_, nullptr, &text);
    } else if (const size_t added = index - source_items_.size(); added < added_.size()) {
        std::string scratch;
        parse_string_item(added_xml(added, scratch), names_, nullptr, &text);
    }
    return text;
}

size_t SharedStringTable::item_bytes(size_t index) const {
    if (index < source_items_.size()) {
        const span item = source_items_[index];
        return item.end - item.begin;
    }
    const size_t added = index - source_items_.size();
    return added < added_.size() ? added_pieces(added_[added]).size() : 0;
}

std::string_view SharedStringTable::item_xml(size_t index) const {
    if (index < source_items_.size()) {
        const span item = source_items_[index];
        return xml_.substr(item.begin, item.end - item.begin);
    }
    const size_t added = index - source_items_.size();
    return added < added_.size() ? added_xml(added, shown_item_) : std::string_view{};
}

bool SharedStringTable::text_is_empty(size_t index) const {
    if (index >= source_items_.size()) {
        const size_t added = index - source_items_.size();
        if (added >= added_.size()) return true;
        std::string text, scratch;
        parse_string_item(added_xml(added, scratch), names_, nullptr, &text);
        return text.empty();
    }
    if (empty_known_.empty()) empty_known_.assign(source_items_.size(), kUnknown);
    if (empty_known_[index] == kUnknown) {
        const span item = source_items_[index];
        std::string text;
        parse_string_item(xml_.substr(item.begin, item.end - item.begin), names_, nullptr, &text);
        empty_known_[index] = text.empty() ? kEmpty : kNotEmpty;
    }
    return empty_known_[index] == kEmpty;
}

uint32_t SharedStringTable::add(const text_runs& runs) {
    item_scratch_.clear();
    append_shared_string_item_xml(runs, prefix_, item_scratch_);
    return add_item_xml(item_scratch_);
}

uint32_t SharedStringTable::add_run(std::string_view text, const RunFont& font) {
    // the walk writes every cell in one font: it is looked for among the others only when it
    // changes
    const auto same_font = [&font](const run_font& known) {
        return known.font.family == font.family && known.font.size == font.size;
    };
    if (last_run_font_ == kWholeXml || !same_font(run_fonts_[last_run_font_])) {
        const auto known = std::find_if(run_fonts_.begin(), run_fonts_.end(), same_font);
        if (known != run_fonts_.end()) {
            last_run_font_ = static_cast<uint32_t>(known - run_fonts_.begin());
        } else if (run_fonts_.size() < kWholeXml) {
            run_font& added = run_fonts_.emplace_back();
            added.font = font;
            for (const bool preserve : {false, true}) {
                std::string& start = added.start[preserve];
                append_open(prefix_, "si>", start);
                append_run_start(&font, prefix_, start);
                append_open(prefix_, preserve ? "t xml:space=\"preserve\">" : "t>", start);
                added.start_hash[preserve] = hash_bytes(start, kRunItemSeed);
            }
            last_run_font_ = static_cast<uint32_t>(run_fonts_.size() - 1);
        } else {
            // more fonts than an item can number: kept as its XML
            return add({TextRun{std::string(text), font}});
        }
    }
    const bool preserve = needs_preserve(text);
    const run_font& known = run_fonts_[last_run_font_];
    // The text is escaped straight where it is kept, and taken back when an equal item is
    // found. An escape makes at most seven bytes of one; a text too long for that bound to be
    // worth keeping room for may make its chunk grow, which only costs a copy.
    constexpr size_t kMostEscapedBytes = 7;
    const size_t room = text.size() <= kAddedChunkBytes / kMostEscapedBytes
                            ? text.size() * kMostEscapedBytes
                            : text.size();
    std::string& chunk = chunk_for(room);
    const size_t kept_begin = chunk.size();
    xml::append_escaped_xstring(text, chunk);
    const xml_pieces item{known.start[preserve], std::string_view(chunk).substr(kept_begin),
                          run_end()};
    // as item_hash() cuts the item's XML: its start ends with '>', which the escapes never write
    const uint64_t value = hash_bytes(item.text, known.start_hash[preserve]);
    if (const int64_t found = find_added(item, value, last_run_font_, preserve); found >= 0) {
        chunk.resize(kept_begin);
        return static_cast<uint32_t>(found);
    }
    return push_added(item.size(), kept_begin, value, last_run_font_, preserve);
}

uint32_t SharedStringTable::add_item_xml(std::string_view item) {
    const uint64_t value = item_hash(item);
    if (const int64_t found = find_added({{}, item, {}}, value, kWholeXml, false); found >= 0) {
        return static_cast<uint32_t>(found);
    }
    std::string& chunk = chunk_for(item.size());
    const size_t kept_begin = chunk.size();
    chunk += item;
    return push_added(item.size(), kept_begin, value, kWholeXml, false);
}

namespace {

// Whether two items given in pieces have the same bytes, however their pieces cut them.
bool same_bytes(std::initializer_list<std::string_view> a,
                std::initializer_list<std::string_view> b) {
    auto piece_a = a.begin(), piece_b = b.begin();
    size_t at_a = 0, at_b = 0;  // within the pieces
    while (true) {
        while (piece_a != a.end() && at_a == piece_a->size()) ++piece_a, at_a = 0;
        while (piece_b != b.end() && at_b == piece_b->size()) ++piece_b, at_b = 0;
        if (piece_a == a.end() || piece_b == b.end())
            return piece_a == a.end() && piece_b == b.end();
        const size_t n = std::min(piece_a->size() - at_a, piece_b->size() - at_b);
        if (piece_a->substr(at_a, n) != piece_b->substr(at_b, n)) return false;
        at_a += n;
        at_b += n;
    }
}

}  // namespace

const std::string& SharedStringTable::run_end() {
    if (run_end_.empty()) {
        append_close(prefix_, "t", run_end_);
        append_close(prefix_, "r", run_end_);
        append_close(prefix_, "si", run_end_);
    }
    return run_end_;
}

uint64_t SharedStringTable::item_hash(std::string_view xml) {
    // An item that ends as an item of one run is cut after its last '>' before that end, and
    // hashed as the part before the cut and then the part after it up to the end. The walk's
    // items are cut so at their text, whose escapes write no '>': their start is hashed once for
    // each font, and each item's text alone.
    const std::string& end = run_end();
    if (xml.size() > end.size() && xml.ends_with(end)) {
        const size_t text_end = xml.size() - end.size();
        if (const size_t cut = xml.rfind('>', text_end - 1); cut != std::string_view::npos) {
            const uint64_t start = hash_bytes(xml.substr(0, cut + 1), kRunItemSeed);
            return hash_bytes(xml.substr(cut + 1, text_end - cut - 1), start);
        }
    }
    return hash_bytes(xml, kWholeItemSeed);
}

int64_t SharedStringTable::find_added(const xml_pieces& item, uint64_t hash, uint32_t font,
                                      bool preserve) const {
    const int64_t position = added_index_.find(hash, [&](int32_t known) {
        const added_item& candidate = added_[static_cast<size_t>(known)];
        if (font != kWholeXml && candidate.font == font && candidate.preserve == preserve) {
            // the same start and end: only the texts can differ
            return added_bytes(candidate) == item.text;
        }
        // an item of one run equals the same XML given whole
        const xml_pieces pieces = added_pieces(candidate);
        return pieces.size() == item.size() && same_bytes({pieces.start, pieces.text, pieces.end},
                                                          {item.start, item.text, item.end});
    });
    return position < 0 ? -1 : static_cast<int64_t>(source_items_.size()) + position;
}

std::string& SharedStringTable::chunk_for(size_t bytes) {
    if (added_chunks_.empty() || added_chunks_.back().size() + bytes > kAddedChunkBytes) {
        added_chunks_.emplace_back().reserve(std::max(kAddedChunkBytes, bytes));
    }
    return added_chunks_.back();
}

uint32_t SharedStringTable::push_added(size_t xml_bytes, size_t kept_begin, uint64_t hash,
                                       uint32_t font, bool preserve) {
    const std::string& chunk = added_chunks_.back();
    const auto index = static_cast<uint32_t>(size());
    const auto position = static_cast<uint32_t>(added_.size());
    // the offset is at most kAddedChunkBytes and the font below kWholeXml + 1: the masks only
    // say so
    added_.push_back({static_cast<uint32_t>(added_chunks_.size() - 1),
                      static_cast<uint32_t>(kept_begin) & 0xFFFFFFu, font & 0x7Fu, preserve,
                      static_cast<uint32_t>(chunk.size() - kept_begin)});
    // the XML is cut into stretches where a buffer of kAddedStretchBytes would fill up
    if (stretch_starts_.empty() || stretch_capacity_ - stretch_bytes_ < xml_bytes) {
        stretch_starts_.push_back(position);
        stretch_capacity_ = std::max(kAddedStretchBytes, xml_bytes);
        stretch_bytes_ = 0;
    }
    stretch_bytes_ += xml_bytes;
    added_index_.insert(static_cast<int32_t>(position), hash);
    ++count_;
    ++unique_count_;
    return index;
}

void SharedStringTable::release_lookups() {
    source_items_.clear();
    std::vector<uint8_t>().swap(empty_known_);
    std::vector<std::pair<size_t, text_runs>>().swap(large_items_);
    added_index_.release();
    std::string().swap(item_scratch_);
    std::string().swap(shown_item_);
}

std::string SharedStringTable::serialize() const {
    const streamed_items items = stream_items();
    std::string out = items.head.joined();
    for (size_t k = 0; k < items.added_stretches; ++k) write_added_stretch(k, out);
    out += items.tail.joined();
    return out;
}

void SharedStringTable::write_added_stretch(size_t k, std::string& out) const {
    const size_t end = k + 1 < stretch_starts_.size() ? stretch_starts_[k + 1] : added_.size();
    for (size_t i = stretch_starts_[k]; i < end; ++i) append_added_xml(added_[i], out);
}

SharedStringTable::streamed_items SharedStringTable::stream_items() const {
    streamed_items out;
    out.added_stretches = stretch_starts_.size();
    std::string head(kXmlDeclaration);
    std::string counts = " count=\"" + std::to_string(count_) + "\" uniqueCount=\"" +
                         std::to_string(unique_count_) + "\"";
    if (!root_found_) {
        head += "<sst xmlns=\"" + default_namespace_ + "\"" + counts + ">";
        out.head.append_new(std::move(head));
        out.tail.append_new("</sst>");
        return out;
    }
    const std::string& root_name = root_name_;
    head.append(xml_.substr(body_begin_, root_begin_ - body_begin_));
    head += '<';
    head += root_name;
    bool has_count = false, has_unique = false;
    xml::attribute_reader reader(root_attributes_);
    std::string_view name, raw;
    while (reader.next(name, raw)) {
        if (name == "count") {
            has_count = true;
            head += " count=\"" + std::to_string(count_) + "\"";
        } else if (name == "uniqueCount") {
            has_unique = true;
            head += " uniqueCount=\"" + std::to_string(unique_count_) + "\"";
        } else {
            xml::append_raw_attribute(name, raw, head);
        }
    }
    if (!has_count) head += " count=\"" + std::to_string(count_) + "\"";
    if (!has_unique) head += " uniqueCount=\"" + std::to_string(unique_count_) + "\"";
    head += '>';
    out.head.append_new(std::move(head));
    if (root_empty_) {
        out.tail.append_new("</" + root_name + ">");
        out.tail.append_view(xml_.substr(root_end_));
        return out;
    }
    // the source items are written as the bytes they were read from
    out.head.append_view(xml_.substr(root_end_, items_end_ - root_end_));
    if (intact_) {
        out.tail.append_view(xml_.substr(tail_begin_));
    } else {
        out.tail.append_new("</" + root_name + ">");
    }
    return out;
}

}  // namespace tavrel::workbook
