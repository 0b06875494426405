#include "crypto/secret.h"

namespace tavrel::crypto {

void wipe(void* data, size_t size) {
    // stores through a volatile pointer are kept, whatever the optimiser knows of the buffer
    volatile auto* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace tavrel::crypto
