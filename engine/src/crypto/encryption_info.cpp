/*
 * Reads the EncryptionInfo stream into an encryption_info and writes one back. The version pair at
 * the start selects the kind: agile is a short binary prefix followed by XML, standard is a binary
 * header followed by a verifier. Both parsers check lengths before they load fields, and both end
 * with the same key_parameters, so the decrypting code need not know the layout. Each serializer
 * mirrors its parser, so a change to one side's fields or order needs the same change on the
 * other. Malformed input is told apart from well-formed input that names an algorithm not handled
 * here.
 */
#include "crypto/encryption_info.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

namespace tavrel::crypto {
namespace {

constexpr uint32_t kAgileReserved = 0x40;
constexpr uint32_t kMaxSpinCount = 10'000'000;  // the format's own bound
constexpr uint32_t kAlgAes128 = 0x660E, kAlgAes192 = 0x660F, kAlgAes256 = 0x6610;
constexpr uint32_t kAlgHashSha1 = 0x8004;
// Identifies the password entry among the key encryptors when reading; when writing it is both
// that entry's uri and the namespace behind the p prefix.
constexpr const char* kPasswordEncryptor =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

struct named_cipher {
    std::string_view name;
    cipher_algorithm algorithm;
};
// Serves both directions, name to algorithm when parsing and back when writing. Names are matched
// exactly, case included.
constexpr std::array<named_cipher, 5> kCiphers = {{{"AES", cipher_algorithm::aes},
                                                   {"RC2", cipher_algorithm::rc2},
                                                   {"DES", cipher_algorithm::des},
                                                   {"3DES", cipher_algorithm::des3},
                                                   {"3DES_112", cipher_algorithm::des3_112}}};

struct named_hash {
    std::string_view name;
    hash_algorithm algorithm;
};
// The SHA names have no dash here because hash_named removes it before the lookup. Writing uses
// these spellings too, so a source that said SHA-512 is written back as SHA512.
constexpr std::array<named_hash, 8> kHashes = {{{"SHA1", hash_algorithm::sha1},
                                                {"SHA256", hash_algorithm::sha256},
                                                {"SHA384", hash_algorithm::sha384},
                                                {"SHA512", hash_algorithm::sha512},
                                                {"MD5", hash_algorithm::md5},
                                                {"MD4", hash_algorithm::md4},
                                                {"MD2", hash_algorithm::md2},
                                                {"RIPEMD-160", hash_algorithm::ripemd160}}};

// Little-endian, with no bounds check: the caller makes sure that four bytes exist at `at`. Each
// byte is widened to 32 bits before the shift, so the top one does not shift into a sign bit.
uint32_t load_u32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

void append_u32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void append_u16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// Local names: writers differ in the prefixes they give the two namespaces.
std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    // "p:encryptedKey" gives "encryptedKey", and a name without a colon comes back whole. The view
    // points into the document, so it must not outlive it.
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Gives the first match, or a null node. pugixml lets a null node be queried and answers with
// empty names, attributes and children, so lookups can be chained and a missing element shows up
// later as missing attributes.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name) {
    for (pugi::xml_node child : parent.children())
        if (local_name(child) == name) return child;
    return {};
}

std::optional<uint32_t> number(const pugi::xml_node& node, const char* name) {
    const std::string_view text = node.attribute(name).value();
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits that fit 32 bits. A missing attribute, "-1", "16 " with its
    // trailing space and 4294967296 all give no value.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

// Fails on a missing attribute, on bad base64 and on a value that decodes to nothing, so a true
// result means at least one byte in `out`.
bool bytes(const pugi::xml_node& node, const char* name, std::vector<uint8_t>& out) {
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute && base64_decode(attribute.value(), out) && !out.empty();
}

// Hash names are written with and without a dash ("SHA-1", "SHA512").
std::optional<hash_algorithm> hash_named(std::string_view name) {
    std::string plain(name);
    // Only the SHA- prefix loses its dash: "SHA-1" becomes "SHA1", while "RIPEMD-160" keeps its
    // own and matches the table as written.
    if (plain.rfind("SHA-", 0) == 0) plain.erase(3, 1);
    for (const auto& h : kHashes)
        if (h.name == plain) return h.algorithm;
    return {};
}

// Used for both keyData and encryptedKey, which carry the same attributes. Missing or
// contradictory values are malformed; unknown algorithms and key sizes are unsupported.
info_status read_parameters(const pugi::xml_node& node, key_parameters& out) {
    const auto salt_size = number(node, "saltSize");
    const auto block = number(node, "blockSize");
    const auto key_bits = number(node, "keyBits");
    const auto hash_size = number(node, "hashSize");
    // The declared salt size must equal the decoded length. Later steps rely on the salt's real
    // length, for instance to cut the verifier input.
    if (!salt_size || !block || !key_bits || !hash_size || !bytes(node, "saltValue", out.salt) ||
        out.salt.size() != *salt_size) {
        return info_status::malformed;
    }
    const std::string_view cipher = node.attribute("cipherAlgorithm").value();
    const auto known_cipher = std::find_if(kCiphers.begin(), kCiphers.end(),
                                           [&](const auto& c) { return c.name == cipher; });
    const std::string_view mode = node.attribute("cipherChaining").value();
    const auto hash = hash_named(node.attribute("hashAlgorithm").value());
    if (known_cipher == kCiphers.end() || !hash ||
        (mode != "ChainingModeCBC" && mode != "ChainingModeCFB")) {
        return info_status::unsupported;
    }
    out.cipher = known_cipher->algorithm;
    // Only the two modes accepted above reach this line, so whatever is not CBC is CFB.
    out.mode = mode == "ChainingModeCBC" ? chaining::cbc : chaining::cfb8;
    out.hash = *hash;
    out.key_bits = *key_bits;
    out.block_size = *block;
    out.hash_size = *hash_size;
    if (!key_bits_supported(out.cipher, out.key_bits)) return info_status::unsupported;
    // Block and hash sizes follow from the algorithms, so a file that says otherwise contradicts
    // itself. AES must declare 16 and SHA-1 must declare 20. Later code divides by the block size,
    // and this check keeps a zero out of it.
    if (out.block_size != block_size(out.cipher) || out.hash_size != digest_size(out.hash))
        return info_status::malformed;
    return info_status::ok;
}

info_status parse_agile(std::span<const uint8_t> stream, encryption_info& info) {
    // The length test comes first, as load_u32 reads bytes 4 to 7. The version in the first four
    // bytes was checked by the caller, and the XML starts at byte 8.
    if (stream.size() < 8 || load_u32(stream, 4) != kAgileReserved) return info_status::malformed;
    pugi::xml_document document;
    if (!document.load_buffer(stream.data() + 8, stream.size() - 8, pugi::parse_default,
                              pugi::encoding_utf8)) {
        return info_status::malformed;
    }
    const pugi::xml_node encryption = document.document_element();
    if (local_name(encryption) != "encryption") return info_status::malformed;
    if (info_status s = read_parameters(child_named(encryption, "keyData"), info.key_data);
        s != info_status::ok) {
        return s;
    }
    // the data-integrity element is optional in the format; without it there is nothing to check
    if (const pugi::xml_node integrity = child_named(encryption, "dataIntegrity")) {
        if (!bytes(integrity, "encryptedHmacKey", info.encrypted_hmac_key) ||
            !bytes(integrity, "encryptedHmacValue", info.encrypted_hmac_value)) {
            return info_status::malformed;
        }
    }
    pugi::xml_node password;
    // A file may list several encryptors, such as a certificate next to the password, so they are
    // chosen by uri and not by position. If there is no keyEncryptors element the loop does not
    // run and `password` stays null.
    for (pugi::xml_node encryptor : child_named(encryption, "keyEncryptors").children()) {
        if (local_name(encryptor) == "keyEncryptor" &&
            std::string_view(encryptor.attribute("uri").value()) == kPasswordEncryptor) {
            password = child_named(encryptor, "encryptedKey");
        }
    }
    if (!password) return info_status::unsupported;  // a certificate alone: no password opens it
    if (info_status s = read_parameters(password, info.password); s != info_status::ok) return s;
    const auto spin = number(password, "spinCount");
    // The spin count is bounded because it sets how many hash rounds a file can demand before the
    // password is even checked.
    if (!spin || *spin > kMaxSpinCount ||
        !bytes(password, "encryptedVerifierHashInput", info.encrypted_verifier_input) ||
        !bytes(password, "encryptedVerifierHashValue", info.encrypted_verifier_hash) ||
        !bytes(password, "encryptedKeyValue", info.encrypted_key_value)) {
        return info_status::malformed;
    }
    info.spin_count = *spin;
    return info_status::ok;
}

// Layout: version and flags in 8 bytes, the header size in 4, the header itself, then the
// verifier. Fields that serialize_standard writes back are kept in `info` as they were read.
info_status parse_standard(std::span<const uint8_t> stream, encryption_info& info) {
    if (stream.size() < 12) return info_status::malformed;
    info.flags = load_u32(stream, 4);
    const uint32_t header_size = load_u32(stream, 8);
    // The fixed fields take 32 bytes, so every load below stays inside the header. Comparing with
    // what remains after the first 12 bytes, and not adding to header_size, also keeps the subspan
    // calls in range.
    if (header_size < 32 || header_size > stream.size() - 12) return info_status::malformed;
    const auto header = stream.subspan(12, header_size);
    info.header_flags = load_u32(header, 0);
    info.alg_id = load_u32(header, 8);
    info.alg_id_hash = load_u32(header, 12);
    const uint32_t key_size = load_u32(header, 16);
    info.provider_type = load_u32(header, 20);
    info.csp_name.clear();
    // The provider name fills the rest of the header as UTF-16LE, up to a zero unit or the end.
    // The `at + 1` test ignores an odd last byte.
    for (size_t at = 32; at + 1 < header.size(); at += 2) {
        const auto unit = static_cast<char16_t>(header[at] | header[at + 1] << 8);
        if (unit == 0) break;
        info.csp_name.push_back(unit);
    }
    // The algorithm id decides the key length, and 0 marks an id that is not handled. The header's
    // own key size may be 0, meaning unstated, but otherwise has to agree: the AES-128 id with a
    // size of 256 is unsupported.
    const uint32_t wanted_bits = info.alg_id == kAlgAes128   ? 128
                                 : info.alg_id == kAlgAes192 ? 192
                                 : info.alg_id == kAlgAes256 ? 256
                                                             : 0;
    // RC4, the other cipher of this kind, is not read
    if (wanted_bits == 0 || (info.alg_id_hash != kAlgHashSha1 && info.alg_id_hash != 0) ||
        (key_size != wanted_bits && key_size != 0)) {
        return info_status::unsupported;
    }
    key_parameters& p = info.password;
    // This kind leaves no choice beyond the key length: AES in ECB with SHA-1, so a 16-byte block
    // and a 20-byte digest. The empty salt is filled in below.
    p = {cipher_algorithm::aes, chaining::ecb, hash_algorithm::sha1, wanted_bits, 16, 20, {}};
    const auto verifier = stream.subspan(12 + header_size);
    if (verifier.size() < 4) return info_status::malformed;
    const uint32_t salt_size = load_u32(verifier, 0);
    // The verifier part is 72 bytes: salt size 4, salt 16, verifier 16, hash size 4 and encrypted
    // hash 32. The hash takes 32 because 20 bytes are padded to two AES blocks. The offsets below,
    // 4, 20, 36 and 40, follow from these lengths.
    if (salt_size != 16 || verifier.size() < 4 + 16 + 16 + 4 + 32) return info_status::malformed;
    p.salt.assign(verifier.begin() + 4, verifier.begin() + 20);
    info.verifier.assign(verifier.begin() + 20, verifier.begin() + 36);
    info.verifier_hash_size = load_u32(verifier, 36);
    if (info.verifier_hash_size != 20) return info_status::malformed;
    info.verifier_hash.assign(verifier.begin() + 40, verifier.begin() + 72);
    // The standard stream has no field for the spin count, so the fixed value is set here for both
    // opening and sealing.
    info.spin_count = 50'000;
    return info_status::ok;
}

std::string_view cipher_name(cipher_algorithm algorithm) {
    for (const auto& c : kCiphers)
        if (c.algorithm == algorithm) return c.name;
    return "AES";
}

std::string_view hash_name(hash_algorithm algorithm) {
    for (const auto& h : kHashes)
        if (h.algorithm == algorithm) return h.name;
    return "SHA1";
}

// Writes the attributes that read_parameters requires, with saltSize taken from the salt itself so
// that the two cannot disagree.
void write_parameters(pugi::xml_node node, const key_parameters& p) {
    node.append_attribute("saltSize") = static_cast<unsigned>(p.salt.size());
    node.append_attribute("blockSize") = p.block_size;
    node.append_attribute("keyBits") = p.key_bits;
    node.append_attribute("hashSize") = p.hash_size;
    // A string_view need not end in a zero, hence the std::string. pugixml copies the value on
    // assignment, so the temporary may end with the statement; the same goes for the base64
    // strings here and in serialize_agile.
    node.append_attribute("cipherAlgorithm") = std::string(cipher_name(p.cipher)).c_str();
    node.append_attribute("cipherChaining") =
        p.mode == chaining::cbc ? "ChainingModeCBC" : "ChainingModeCFB";
    node.append_attribute("hashAlgorithm") = std::string(hash_name(p.hash)).c_str();
    node.append_attribute("saltValue") = base64_encode(p.salt).c_str();
}

// Lets pugixml save into a string. It may call write several times for one document, so each piece
// is appended; the target is held by reference and must outlive the writer.
struct string_writer final : pugi::xml_writer {
    std::string& out;
    explicit string_writer(std::string& target) : out(target) {}
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

std::string serialize_agile(const encryption_info& info) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    pugi::xml_node encryption = document.append_child("encryption");
    encryption.append_attribute("xmlns") = "http://schemas.microsoft.com/office/2006/encryption";
    // Declares the prefix used by p:encryptedKey below; the two must stay in step or the XML is
    // not valid with namespaces. This file's own parser ignores prefixes and goes by the uri
    // attribute.
    encryption.append_attribute("xmlns:p") = kPasswordEncryptor;
    encryption.append_attribute("xmlns:c") =
        "http://schemas.microsoft.com/office/2006/keyEncryptor/certificate";
    write_parameters(encryption.append_child("keyData"), info.key_data);
    pugi::xml_node integrity = encryption.append_child("dataIntegrity");
    integrity.append_attribute("encryptedHmacKey") = base64_encode(info.encrypted_hmac_key).c_str();
    integrity.append_attribute("encryptedHmacValue") =
        base64_encode(info.encrypted_hmac_value).c_str();
    pugi::xml_node encryptor =
        encryption.append_child("keyEncryptors").append_child("keyEncryptor");
    encryptor.append_attribute("uri") = kPasswordEncryptor;
    pugi::xml_node key = encryptor.append_child("p:encryptedKey");
    key.append_attribute("spinCount") = info.spin_count;
    write_parameters(key, info.password);
    key.append_attribute("encryptedVerifierHashInput") =
        base64_encode(info.encrypted_verifier_input).c_str();
    key.append_attribute("encryptedVerifierHashValue") =
        base64_encode(info.encrypted_verifier_hash).c_str();
    key.append_attribute("encryptedKeyValue") = base64_encode(info.encrypted_key_value).c_str();

    std::string out;
    // The eight bytes before the XML: version 4.4 and the reserved value, which are the ones
    // parse_encryption_info and parse_agile test for.
    append_u16(out, 4);
    append_u16(out, 4);
    append_u32(out, kAgileReserved);
    string_writer writer(out);
    // Raw format adds no indentation or line breaks. Escaping can be off because the values are
    // numbers, base64, table names and fixed addresses, none of which contains a character that
    // XML reserves.
    document.save(writer, "", pugi::format_raw | pugi::format_no_escapes, pugi::encoding_utf8);
    return out;
}

// Field order must match the offsets in parse_standard. The header is built on its own first
// because its length is written ahead of it.
std::string serialize_standard(const encryption_info& info) {
    std::string header;
    append_u32(header, info.header_flags);
    append_u32(header, 0);  // no extra size
    append_u32(header, info.alg_id);
    // Written as SHA-1 even if the source left the hash id at 0, and the key size below is
    // likewise the real one and not a possible 0.
    append_u32(header, kAlgHashSha1);
    append_u32(header, info.password.key_bits);
    append_u32(header, info.provider_type);
    append_u32(header, 0);
    append_u32(header, 0);
    for (char16_t unit : info.csp_name) append_u16(header, static_cast<uint16_t>(unit));
    // The terminator belongs to the header and counts in its size: an empty provider name gives 32
    // + 2 = 34 bytes.
    append_u16(header, 0);

    std::string out;
    append_u16(out, info.major);
    append_u16(out, info.minor);
    append_u32(out, info.flags);
    append_u32(out, static_cast<uint32_t>(header.size()));
    out += header;
    append_u32(out, static_cast<uint32_t>(info.password.salt.size()));
    out.append(info.password.salt.begin(), info.password.salt.end());
    out.append(info.verifier.begin(), info.verifier.end());
    append_u32(out, info.verifier_hash_size);
    out.append(info.verifier_hash.begin(), info.verifier_hash.end());
    return out;
}

}  // namespace

// Fields are stored as they are read, so after a failure `info` may be partly filled and should
// not be used.
info_status parse_encryption_info(std::span<const uint8_t> stream, encryption_info& info) {
    if (stream.size() < 4) return info_status::malformed;
    info.major = static_cast<uint16_t>(stream[0] | stream[1] << 8);
    info.minor = static_cast<uint16_t>(stream[2] | stream[3] << 8);
    if (info.major == 4 && info.minor == 4) {
        info.kind = encryption_kind::agile;
        return parse_agile(stream, info);
    }
    // The minor version separates the kinds, since major 4 occurs in both: 4.4 is agile, while 4.2
    // is standard along with 2.2 and 3.2.
    if ((info.major == 2 || info.major == 3 || info.major == 4) && info.minor == 2) {
        info.kind = encryption_kind::standard;
        return parse_standard(stream, info);
    }
    return info_status::unsupported;  // the extensible kind and unknown versions
}

// Goes by `kind` alone, so the fields of that kind must be filled first, including the values that
// sealing produces.
std::string serialize_encryption_info(const encryption_info& info) {
    return info.kind == encryption_kind::agile ? serialize_agile(info) : serialize_standard(info);
}

}  // namespace tavrel::crypto
