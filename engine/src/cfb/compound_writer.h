// Writing an OLE compound file (version 3, 512-byte sectors) into memory: storages and streams,
// the small streams packed into the mini stream as the format asks, the directory of each
// storage a balanced red-black tree in the format's name order.
#pragma once

#include <string>
#include <vector>

namespace tavrel::cfb {

struct compound_node {
    std::u16string name;
    bool storage = false;
    std::string data;                     // a stream's bytes
    std::vector<compound_node> children;  // a storage's entries
};

// The whole file, the entries of the root storage being `root`.
std::string write_compound_file(const std::vector<compound_node>& root);

}  // namespace tavrel::cfb
