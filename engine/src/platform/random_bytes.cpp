#include "platform/random_bytes.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: ntsecapi.h needs its types
#include <ntsecapi.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace tavrel::platform {

bool random_bytes(std::span<uint8_t> out) {
#ifdef _WIN32
    // RtlGenRandom lives in advapi32.dll, which the programs import already, on every Windows
    // they run on; the salts and keys asked for are small
    return RtlGenRandom(out.data(), static_cast<ULONG>(out.size())) != FALSE;
#else
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
#endif
}

}  // namespace tavrel::platform
