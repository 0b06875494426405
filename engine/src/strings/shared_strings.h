// The shared-string table. Items read from the source stay as the bytes they were read from
// (only their positions are indexed), so a large table costs one scan and is written back
// without re-serialising; items added during the call are kept as their XML and their runs.
// Fixed names: SharedStringTable keeps the design's spelling; the rest is snake_case.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_segments.h"
#include "base/hashed_positions.h"
#include "cells/text_run.h"
#include "fault/fault.h"
#include "strings/item_index.h"
#include "strings/string_item.h"
#include "xml/xml_namespaces.h"

namespace tavrel::xml {
class scanner;
}

namespace tavrel::workbook {

inline constexpr const char* kSpreadsheetNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

class SharedStringTable {
  public:
    SharedStringTable();
    ~SharedStringTable();  // waits for a load begun and not finished
    SharedStringTable(const SharedStringTable&) = delete;
    SharedStringTable& operator=(const SharedStringTable&) = delete;

    // Indexes the items of a source part, in UTF-8 or (turned into UTF-8 here) another encoding
    // that can be read; damaged XML keeps the items read before the damage, and readable()
    // tells. An empty view gives an empty table. `default_namespace` is used when a new part
    // is made. The items are read in `stretches` on as many threads at once (0: as the part's
    // size and the processors suit); the index is the same however many.
    void load(std::string_view xml, std::string default_namespace = kSpreadsheetNamespace,
              size_t stretches = 0);
    // The same in two steps, so that the reading goes on beside other work: begin_load() reads
    // the part's start and sets threads of the pool (all but one of the process's) reading the
    // items; finish_load() reads on the calling thread the items they have not taken, then the
    // part's end. Nothing else may be asked of the table between the two.
    void begin_load(std::string_view xml, std::string default_namespace = kSpreadsheetNamespace);
    void finish_load();
    // Whether the whole part was understood: its encoding, every item and the end of the table.
    // A table read only in part must not be written back: the items past the damage would be
    // lost and the added ones would take their indexes.
    bool readable() const { return readable_; }
    // Why a table is not readable, as a broken_part fault without the part's name: where the
    // reading stopped (the offset in the bytes given to load(), and its line and column), or why
    // nothing could be read.
    fault damage() const;
    // Whether the items were read from a UTF-8 form made at load: their bytes are then not the
    // source entry's, whose compressed form cannot stand for them.
    bool transcoded() const { return !decoded_.empty(); }

    size_t size() const { return source_items_.size() + added_.size(); }
    size_t source_size() const { return source_items_.size(); }  // not changed by add()
    int64_t count() const { return count_; }
    int64_t unique_count() const { return unique_count_; }

    // The runs of an item made of runs; empty for a plain item or an index out of range.
    text_runs runs(size_t index) const;
    // The runs of a source item, reading nothing that add() changes (so from any thread); no
    // runs for a negative index, nothing at all for an index past the source items. `text`, when
    // given, receives the item's text as text() gives it.
    std::optional<text_runs> source_runs(int64_t index, std::string* text = nullptr) const;
    // The item's text as a reader sees it: its runs' texts joined, or its plain text, without
    // phonetic data; empty for an index out of range.
    std::string text(size_t index) const;
    // The length of an item's XML, 0 for an index out of range: what reading it costs.
    size_t item_bytes(size_t index) const;
    // The XML of an item (its <si> element); empty for an index out of range. The view of an
    // added item lasts until the next call for another added item.
    std::string_view item_xml(size_t index) const;
    // Whether the item's text (its runs or its plain text, without phonetic data) is empty.
    bool text_is_empty(size_t index) const;

    // Index of an equal item added earlier in this call, or of the item appended now.
    uint32_t add(const text_runs& runs);
    // The same for an item of one run in `font`: add({TextRun{text, font}}) without the copies.
    uint32_t add_run(std::string_view text, const RunFont& font);
    // The same for an item given as its XML, whose elements carry prefix().
    uint32_t add_item_xml(std::string_view item);
    // The prefix the table's elements carry ("" or "x:").
    const std::string& prefix() const { return prefix_; }
    // The namespaces in scope around the items.
    const xml::namespace_scope& names() const { return names_; }

    bool modified() const { return !added_.empty() || counts_defaulted_; }
    // Gives back what only finding and reading items uses (the source items' index, the added
    // items' hash index), for a save, which reads neither: afterwards only serialize(),
    // stream_items(), write_added_stretch(), modified(), readable() and transcoded() may be
    // called.
    void release_lookups();
    // The part's new bytes, XML declaration first.
    std::string serialize() const;
    // The same bytes in three pieces: the bytes before the added items (mostly views of the
    // source part), the added items as stretches written only when asked for, and the bytes
    // after them. The added items' XML is never held whole.
    struct streamed_items {
        base::byte_segments head;
        size_t added_stretches = 0;
        base::byte_segments tail;
    };
    streamed_items stream_items() const;
    // The most XML a stretch of added items holds, but for a single larger item.
    static constexpr size_t kAddedStretchBytes = size_t{1} << 20;
    // Appends the XML of the added items of stretch `k` of stream_items(); from any thread.
    void write_added_stretch(size_t k, std::string& out) const;

  private:
    using span = item_index::span;
    // The steps of a load: the part's start, read here, and then its items in `stretches`, read
    // on the pool's threads (`beside` other work of the calling thread, or while it reads too).
    struct loading;
    void start_loading(std::string_view xml, std::string default_namespace, size_t stretches,
                       bool beside);
    // The reading of the items from `from`, just past the root's start tag, in stretches.
    void begin_reading_items(std::string_view xml, size_t from, size_t stretches, bool beside);
    void read_stretch(loading& l, std::string_view xml, size_t k);
    // Reads the stretches no thread has taken, and what is left past them: where the reading of
    // the items stopped.
    size_t finish_reading_items(std::string_view xml);
    std::string_view xml_;
    std::string decoded_;  // the part in UTF-8, when it came in another encoding
    std::string default_namespace_;
    item_index source_items_;
    std::string root_name_;
    std::string prefix_;  // element prefix with its colon ("x:"), empty for the default namespace
    xml::namespace_scope names_;            // in scope within the root
    size_t body_begin_ = 0;                 // after the XML declaration
    size_t root_begin_ = 0, root_end_ = 0;  // the root start tag
    std::string_view root_attributes_;
    bool root_found_ = false, root_empty_ = false;
    size_t items_end_ = 0;   // where added items go
    size_t tail_begin_ = 0;  // source bytes copied after the added items
    bool intact_ = false;    // the root element read to its end tag without damage
    bool readable_ = true;
    size_t damage_at_ = 0;          // where the reading stopped, when not readable
    std::string_view damage_note_;  // or why it could not begin
    int64_t count_ = 0, unique_count_ = 0;
    bool counts_defaulted_ = false;

    // what earlier lookups found, so that cells sharing an item do not parse it again
    enum : uint8_t { kUnknown, kEmpty, kNotEmpty };
    mutable std::vector<uint8_t> empty_known_;
    static constexpr size_t kLargeItemBytes = 4096;
    static constexpr size_t kLargeItemSlots = 8;
    mutable std::vector<std::pair<size_t, text_runs>> large_items_;

    // Added items: their bytes back to back in chunks that never move (a million rewritten rows
    // would otherwise cost a string per item, and growing one buffer would copy it over and
    // over), found again through an open-addressing index on the hash of their XML (see
    // item_hash(): an item of one run is hashed without its XML put together), which keeps part
    // of the hash beside each position, so that a probe reads no item it cannot match
    // (hashed_positions.h). An item of one run (what the walk writes for every rewritten cell)
    // keeps only its escaped text and the number of its font: the run's start and end, the same in
    // every such item, are written again when its XML is asked for. Other items keep their whole
    // XML. Their runs are read back from the XML when asked for, which is rare.
    static constexpr uint32_t kWholeXml = 127;  // `font` of an item kept as its XML
    static constexpr size_t kAddedChunkBytes = size_t{1} << 20;
    struct added_item {
        uint32_t chunk;
        uint32_t offset : 24;   // at most kAddedChunkBytes: a larger item is alone in its chunk
        uint32_t font : 7;      // in run_fonts_, or kWholeXml
        uint32_t preserve : 1;  // the text element keeps its spaces
        uint32_t length;        // of the bytes kept
    };
    // The font of items of one run, with the start of their XML up to their text: the item's
    // and the run's start tags, the run's properties and the text's start tag, which keeps the
    // text's spaces or not.
    struct run_font {
        RunFont font;
        std::string start[2];         // by `preserve`
        uint64_t start_hash[2] = {};  // of `start`, which the hash of an item's text goes on from
    };
    std::string_view added_bytes(const added_item& item) const {
        return std::string_view(added_chunks_[item.chunk]).substr(item.offset, item.length);
    }
    // The pieces of an added item's XML, back to back: the whole XML in `text`, or the start of
    // an item of one run, its escaped text and its end.
    struct xml_pieces {
        std::string_view start, text, end;
        size_t size() const { return start.size() + text.size() + end.size(); }
    };
    xml_pieces added_pieces(const added_item& item) const;
    void append_added_xml(const added_item& item, std::string& out) const;
    // The XML of an added item: its bytes when kept whole, else built in `scratch`.
    std::string_view added_xml(size_t added, std::string& scratch) const;
    // The index of an added item equal to `item`, whose hash is `hash` and whose font and
    // `preserve` are as an added_item keeps them; -1 when there is none.
    int64_t find_added(const xml_pieces& item, uint64_t hash, uint32_t font, bool preserve) const;
    // The chunk the next item's kept bytes go to, at most `bytes` of them: the last one while it
    // has room for them.
    std::string& chunk_for(size_t bytes);
    // Adds the item whose kept bytes were appended to the last chunk from `kept_begin` on;
    // `xml_bytes` is the length of its XML.
    uint32_t push_added(size_t xml_bytes, size_t kept_begin, uint64_t hash, uint32_t font,
                        bool preserve);
    // The end of an item of one run, from its text on.
    const std::string& run_end();
    uint64_t item_hash(std::string_view xml);
    std::vector<std::string> added_chunks_;
    std::vector<added_item> added_;
    base::hashed_positions added_index_;  // positions in added_ by item_hash()
    std::vector<run_font> run_fonts_;
    uint32_t last_run_font_ = kWholeXml;  // the font add_run() used last
    std::string item_scratch_;            // the XML of the item being added
    std::string run_end_;                 // the end of an item of one run, from its text on
    mutable std::string shown_item_;      // the XML item_xml() gave last for an added item
    // The added items are compressed in stretches of at most kAddedStretchBytes of XML; the
    // first item of each, in added_.
    std::vector<uint32_t> stretch_starts_;
    size_t stretch_bytes_ = 0, stretch_capacity_ = 0;

    // last: a load's reading, which writes the members above, ends before they go
    std::unique_ptr<loading> loading_;
};

// Appends the XML of one string item made of the given runs, elements carrying `prefix` ("" or
// "x:").
void append_shared_string_item_xml(const text_runs& runs, std::string_view prefix,
                                   std::string& out);
std::string shared_string_item_xml(const text_runs& runs, std::string_view prefix);

}  // namespace tavrel::workbook
