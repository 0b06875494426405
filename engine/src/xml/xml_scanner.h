// A forward-only XML tokenizer over a document held in memory. It allocates nothing, checks
// the syntax of each token as it goes (names, attribute quoting, references) and leaves
// nesting to its caller, which knows which elements it cares about. Used for the large parts
// (worksheets, shared strings), where building a tree would cost too much memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::xml {

enum class token_kind {
    start_tag,    // <name ...>
    empty_tag,    // <name .../>
    end_tag,      // </name>
    text,         // character data (raw, references unresolved)
    cdata,        // <![CDATA[...]]>; `value` is the content
    comment,      // <!--...-->
    instruction,  // <?...?>, the XML declaration included
    end_of_input,
    error,
};

struct token {
    token_kind kind = token_kind::end_of_input;
    size_t begin = 0;             // offset of the token's first byte
    size_t end = 0;               // offset just past it
    std::string_view name;        // qualified name of a tag
    std::string_view attributes;  // raw attribute text of a start or empty tag
    std::string_view value;       // text, CDATA content

    std::string_view local_name() const;  // name without its prefix
    std::string_view prefix() const;      // "x" for "x:c", empty without a prefix
};

class scanner {
  public:
    explicit scanner(std::string_view document, size_t position = 0)
        : doc_(document), pos_(position) {}

    token next();
    size_t position() const { return pos_; }
    std::string_view document() const { return doc_; }

  private:
    token fail(size_t at);
    std::string_view doc_;
    size_t pos_;
    bool failed_ = false;
};

// Iterates the attributes of a tag's raw attribute text.
class attribute_reader {
  public:
    explicit attribute_reader(std::string_view raw) : raw_(raw) {}
    // Reads the next attribute; false at the end or on a syntax error (see failed()).
    bool next(std::string_view& qualified_name, std::string_view& raw_value);
    bool failed() const { return failed_; }

  private:
    std::string_view raw_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Raw value of the attribute with this qualified name, or false when absent.
bool find_attribute(std::string_view raw_attributes, std::string_view qualified_name,
                    std::string_view& raw_value);

std::string_view local_part(std::string_view qualified_name);

// Appends ` name="raw value"` as it was read, in single quotes when the value holds a double one.
void append_raw_attribute(std::string_view qualified_name, std::string_view raw_value,
                          std::string& out);

// Whether the rest of the document from the scanner's position holds only white space,
// comments and processing instructions: what may follow the root element.
bool only_misc_remains(scanner& s);

// Whether a document (its declaration skipped or not) is well-formed as this scanner sees it:
// one root element, properly nested, with only white space, comments and processing
// instructions around it. A DOCTYPE, a malformed or unknown reference and a document cut short
// all fail.
bool is_well_formed(std::string_view document);

// Skips the whole element whose start tag `start` was just read (its end tag included).
// Returns false on a syntax error or a mismatched end tag.
bool skip_element(scanner& s, const token& start);

// The character data from the scanner's position up to the first token of another kind (the
// end tag of a text-only element): text unescaped, CDATA as it stands.
std::string read_character_data(scanner& s);

}  // namespace tavrel::xml
