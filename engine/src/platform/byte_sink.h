// Where written bytes go, in order: a file, or memory in tests. The archive writer produces into
// one; the file layer provides the file.
#pragma once

#include <cstddef>

namespace tavrel::platform {

class byte_sink {
  public:
    virtual ~byte_sink() = default;
    virtual bool write(const void* data, size_t size) = 0;
};

}  // namespace tavrel::platform
