// The engine gives the detail of a failure in English (a part, a place in it, an OS error);
// a Chinese message shows it in a Chinese form, so that no sentence mixes the two languages.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::cli {

// The detail in Chinese: the known forms are translated, part names and numbers kept; an
// unknown text comes back as it was.
std::string chinese_detail(std::string_view detail);

}  // namespace tavrel::cli
