// version_fields.exe - prints the version resource of each executable named,
// read as Explorer's Properties read it (GetFileVersionInfoW, VerQueryValueW):
// a line "<file>", then one "<field>: <value>" line per field. Built with
// MinGW-w64 and run under Wine by .ci/steps/30-windows.sh, which compares
// the output with what project() and LICENSE say.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string narrow(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

std::wstring widen(const char* text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    result.resize(result.size() - 1);
    return result;
}

void print_four_part(const char* field, DWORD high, DWORD low) {
    std::printf("%s: %u.%u.%u.%u\n", field, unsigned{HIWORD(high)}, unsigned{LOWORD(high)},
                unsigned{HIWORD(low)}, unsigned{LOWORD(low)});
}

// False when the file has no version resource at all.
bool print_version_fields(const char* file) {
    std::wstring name = widen(file);
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), nullptr);
    if (size == 0) return false;
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, info.data())) return false;

    std::printf("%s\n", file);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
        print_four_part("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        print_four_part("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    }
    // The string table Explorer shows is the one the translation list names first.
    WORD* translation = nullptr;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) || length < 2 * sizeof(WORD)) {
        std::printf("Translation: none\n");
        return true;
    }
    wchar_t table[64];
    swprintf(table, 64, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    std::printf("Translation: %04x %u\n", translation[0], translation[1]);
    for (const wchar_t* field : {L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                                 L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        std::wstring path = std::wstring(table) + field;
        if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) &&
            value != nullptr) {
            std::printf("%s: %s\n", narrow(field).c_str(), narrow(value).c_str());
        } else {
            std::printf("%s: (missing)\n", narrow(field).c_str());
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!print_version_fields(argv[i])) {
            std::printf("%s\nno version resource\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
