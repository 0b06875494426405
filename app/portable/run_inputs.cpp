#include "run_inputs.h"

namespace tavrel::app {

std::string upper_case_ascii_letters(std::string bytes) {
    for (char& byte : bytes) {
        if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
    }
    return bytes;
}

}  // namespace tavrel::app
