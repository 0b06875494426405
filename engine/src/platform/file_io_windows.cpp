// Windows side of the file layer: UTF-8 paths become UTF-16 and go through the wide-character
// API, so that any file name works whatever the system code page.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/file_io.h"
#include "platform/file_io_core.h"
#include "wide_text.h"

namespace tavrel::platform {
namespace {

using detail::name_attempt;

constexpr DWORD kMaxTransferBytes = DWORD{1} << 24;  // per ReadFile/WriteFile call

struct local_memory_deleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Converts a UTF-8 path; false for invalid UTF-8 and for embedded NULs, which would silently
// name another file.
bool to_wide(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty() || utf8.size() > INT_MAX || utf8.find('\0') != std::string::npos) {
        return false;
    }
    std::optional<std::wstring> converted = text::utf8_to_wide_exact(utf8);
    if (!converted) return false;
    wide = std::move(*converted);
    return true;
}

struct handle_traits {
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static bool close(HANDLE handle) { return CloseHandle(handle) != 0; }
};
using file_handle = detail::unique_handle<handle_traits>;

// The text the system gives for an error code, without its line end and full stop.
std::string describe_error(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, local_memory_deleter> owned(text);
    std::string out;
    if (length > 0 && text) out = text::wide_to_utf8(std::wstring_view(text, length));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
        out.pop_back();
    }
    return out.empty() ? "error " + std::to_string(error) : out;
}

// One ReadFile or WriteFile call, of at most kMaxTransferBytes; 0 on an error (`why`, when
// given, then receiving it) or at the end.
template <typename Call>
size_t transfer_step(size_t count, Call&& call, std::string* why = nullptr) {
    const DWORD step = static_cast<DWORD>(std::min<size_t>(count, kMaxTransferBytes));
    DWORD moved = 0;
    if (call(step, &moved)) return moved;
    if (why) *why = detail::os_error_now();
    return 0;
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
           error == ERROR_INVALID_DRIVE;
}

// The folder part of a path with its separator, or the drive ("C:") of a drive-relative name.
std::wstring folder_of(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    if (separator != std::wstring::npos) return path.substr(0, separator + 1);
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
    return std::wstring();
}

}  // namespace

read_status read_file(const std::string& utf8_path, std::vector<uint8_t>& out, uint64_t max_bytes,
                      std::string* why) {
    out.clear();
    // the error of the call that just failed, before anything else can change it
    const auto failed = [why](bool missing) {
        if (why) *why = detail::os_error_now();
        return missing ? read_status::not_found : read_status::io_error;
    };
    std::wstring path;
    if (!to_wide(utf8_path, path)) {
        if (why) *why = describe_error(ERROR_INVALID_NAME);
        return read_status::not_found;
    }

    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed(is_missing(GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return read_status::is_directory;

    // Others may keep the file open for writing (a spreadsheet program holding it open).
    file_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.is_open()) return failed(is_missing(GetLastError()));
    // a pipe, a console or another device has no size to trust and may never end
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        if (why) *why = "not a regular file";
        return read_status::not_a_file;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return failed(false);
    if (size.QuadPart < 0) return read_status::io_error;
    const auto file_size = static_cast<uint64_t>(size.QuadPart);
    return detail::read_to_end(file_size, max_bytes, out, why, [&](uint8_t* data, size_t count) {
        return transfer_step(
            count,
            [&](DWORD step, DWORD* got) { return ReadFile(file.get(), data, step, got, nullptr); },
            why);
    });
}

bool read_file_range(const std::string& utf8_path, uint64_t offset, uint8_t* out, size_t size) {
    std::wstring path;
    if (!to_wide(utf8_path, path)) return false;
    file_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    if (!file.is_open() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return false;
    return detail::transfer_fully(size, [&](size_t done, size_t left) {
        return transfer_step(left, [&](DWORD step, DWORD* got) {
            return ReadFile(file.get(), out + done, step, got, nullptr);
        });
    });
}

namespace {

// Marks an open file for deletion when its last handle closes, or takes the mark back.
bool set_delete_on_close(HANDLE file, bool remove) {
    // initialised by position: the member's name is also a macro of the file API
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

}  // namespace

struct detail::temporary_file {
    std::wstring target;
    std::wstring temporary;  // empty once moved over the target
    file_handle file;
    bool delete_on_close = false;

    ~temporary_file() {
        file.close();
        if (!temporary.empty()) DeleteFileW(temporary.c_str());
    }
};

void detail::temporary_file_deleter::operator()(temporary_file* file) const {
    delete file;
}

detail::temporary_file_ptr detail::create_temporary_beside(const std::string& utf8_target,
                                                           bool system_removal, std::string& why) {
    temporary_file_ptr fresh(new temporary_file);
    if (!to_wide(utf8_target, fresh->target)) {
        why = describe_error(ERROR_INVALID_NAME);
        return nullptr;
    }
    const DWORD attributes = GetFileAttributesW(fresh->target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        why = describe_error(ERROR_ACCESS_DENIED);
        return nullptr;
    }

    const std::wstring prefix =
        folder_of(fresh->target) + L"~tavrel-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    const bool created = with_free_name([&] {
        fresh->temporary = prefix + std::to_wstring(next_temporary_number()) + L".tmp";
        // Ordinary attributes: the new file replaces the target as it is. DELETE access lets
        // the file carry its own removal.
        fresh->file.reset(CreateFileW(fresh->temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (fresh->file.is_open()) return name_attempt::done;
        const DWORD error = GetLastError();
        why = describe_error(error);
        fresh->temporary.clear();  // not ours to delete
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? name_attempt::taken
                                                                           : name_attempt::failed;
    });
    if (!created) return nullptr;
    // Until commit() the system deletes the file when its handle closes, also when the process
    // is killed or its window closed mid-save. A file system that cannot mark it (a rare
    // network share) still has it removed by the destructor.
    fresh->delete_on_close = system_removal && set_delete_on_close(fresh->file.get(), true);
    return fresh;
}

size_t detail::write_some(temporary_file& file, const uint8_t* data, size_t count) {
    return transfer_step(count, [&](DWORD step, DWORD* written) {
        return WriteFile(file.file.get(), data, step, written, nullptr);
    });
}

bool detail::move_over_target(temporary_file& file, std::string& why) {
    // each step's error is taken right after it, and only the first one's is kept
    const auto step = [&why](bool done) {
        if (!done && why.empty()) why = os_error_now();
        return done;
    };
    bool ok = step(FlushFileBuffers(file.file.get()) != 0);
    // The mark is taken back only now, for the moment of the move.
    ok = ok && (!file.delete_on_close || step(set_delete_on_close(file.file.get(), false)));
    ok = step(file.file.close()) && ok;
    // Fails when another program holds the target open without sharing deletion.
    ok = ok && step(MoveFileExW(file.temporary.c_str(), file.target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
    if (ok) file.temporary.clear();
    return ok;
}

bool same_file(const std::string& utf8_a, const std::string& utf8_b) {
    auto identify = [](const std::string& utf8, BY_HANDLE_FILE_INFORMATION& info) {
        std::wstring wide;
        if (!to_wide(utf8, wide)) return false;
        // backup semantics let a folder open too; no access right is needed for the identity
        file_handle file(CreateFileW(wide.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.is_open() && GetFileInformationByHandle(file.get(), &info) != 0;
    };
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return identify(utf8_a, a) && identify(utf8_b, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string detail::os_error_now() {
    return describe_error(GetLastError());
}

uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

unsigned usable_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        unsigned count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
        if (count > 0) return count;
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

uint64_t address_space_bytes() {
    if constexpr (sizeof(void*) > 4) return 0;
    // 2 GiB, or 3 or 4 GiB for a large-address-aware program with /3GB or on 64-bit Windows
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalVirtual;
}

}  // namespace tavrel::platform

#endif  // _WIN32
