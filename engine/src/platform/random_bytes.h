// Unpredictable bytes from the operating system, for salts, keys and IVs.
#pragma once

#include <cstdint>
#include <span>

namespace tavrel::platform {

// False when the system gives none (the caller then writes nothing).
bool random_bytes(std::span<uint8_t> out);

}  // namespace tavrel::platform
