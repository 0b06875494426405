// Shared-string items of the shapes office suites write, checked in one pass of literal steps:
// the table's reading spends most of its time here, and the shapes are few. An item is either
// one text, `<si><t>…</t></si>`, or runs, each `<r>`, its properties `<rPr>…</rPr>` if any
// (empty tags such as `<sz val="11"/>`) and its text (`<t/>` when empty); East Asian phonetic
// runs `<rPh …>` and `<phoneticPr …/>` may follow. Anything else is left to
// skip_plain_element().
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrel::xml {

// The end of the item without a prefix whose `<si>` start tag ends at `pos`: the offset just
// past its `</si>`, or 0 where it is not of those shapes as they are mostly written (one space
// before each attribute, values in double quotes without references) or is damaged. Where this
// reader answers, it gives what skip_plain_element() gives.
size_t skip_common_item(std::string_view doc, size_t pos);

// The phonetic elements Excel writes after an item's text in East Asian locales, from `pos`:
// phonetic runs `<rPh sb="0" eb="2"><t>…</t></rPh>`, then the properties
// `<phoneticPr fontId="1" type="noConversion"/>`, in the shapes skip_common_item() reads. The
// offset past them, `pos` where none starts there, or 0 where they have another shape or are
// damaged (skip_plain_element() then reads them). Their text is no part of the item's.
size_t phonetic_elements_end(std::string_view doc, size_t pos);

}  // namespace tavrel::xml
