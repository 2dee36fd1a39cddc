// The version resource of facefold.exe, read back through the calls that
// Explorer's properties dialog makes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first call, given no buffer, returns the length needed and the second fills a string of that
// length. The byte count is passed explicitly, so no terminating NUL is counted or stored. Empty
// text makes both calls return 0 and gives an empty string.
std::wstring widen(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n,
                        nullptr, nullptr);
    return utf8;
}

// The whole resource, empty when the file has none.
std::vector<char> version_info() {
    const std::wstring exe = widen(FACEFOLD_EXE);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<char> info(size);
    // A size of 0 means the lookup failed, so the read is skipped. A failed read clears the
    // buffer, so callers need to test only for empty.
    if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, info.data())) {
        info.clear();
    }
    return info;
}

TEST(VersionResource, NumbersAreTheProjectsVersion) {
    std::vector<char> info = version_info();
    ASSERT_FALSE(info.empty()) << FACEFOLD_EXE << " has no version resource";
    void* block = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &block, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    // The block lies inside `info`, which must stay alive and unchanged while `fixed` is used.
    const VS_FIXEDFILEINFO& fixed = *static_cast<const VS_FIXEDFILEINFO*>(block);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so the minor version comes before the major: 1 and 2 as
    // major and minor give 0x00010002.
    const DWORD major_minor = MAKELONG(FACEFOLD_VERSION_MINOR, FACEFOLD_VERSION_MAJOR);
    EXPECT_EQ(fixed.dwFileVersionMS, major_minor);
    EXPECT_EQ(fixed.dwProductVersionMS, major_minor);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed.dwFileFlags & VS_FF_DEBUG, 0u);
}

TEST(VersionResource, StringsNameTheProgramItsVersionAndItsCopyright) {
    std::vector<char> info = version_info();
    ASSERT_FALSE(info.empty()) << FACEFOLD_EXE << " has no version resource";
    // The strings live under the language and code page that the
    // translation names, as a reader of the resource finds them.
    void* block = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &block, &length));
    // One language and code page pair is enough, since only the first is used.
    ASSERT_GE(length, 2 * sizeof(WORD));
    const WORD* translation = static_cast<const WORD*>(block);
    wchar_t table[32];
    // Four hex digits each: 0x0409 and 0x04b0 give \StringFileInfo\040904b0\, 25 characters and a
    // NUL, which fits the 32.
    swprintf(table, 32, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

    struct entry {
        const wchar_t* name;
        std::string value;
    };
    const entry entries[] = {
        {L"ProductName", "facefold"},
        {L"FileVersion", FACEFOLD_VERSION},
        {L"ProductVersion", FACEFOLD_VERSION},
        {L"FileDescription", "Converts Worldcraft 3.3 maps to the standard map format and back"},
        {L"LegalCopyright", "Copyright (c) 2026 the facefold authors"},
        {L"OriginalFilename", "facefold.exe"},
    };
    for (const entry& e : entries) {
        const std::wstring key = table + std::wstring(e.name);
        wchar_t* value = nullptr;
        UINT chars = 0;
        // A missing string ends the test here, as `value` would stay null; a wrong one only fails
        // its own check below.
        ASSERT_TRUE(
            VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars))
            << narrow(key) << " is missing";
        // The length counts the terminating NUL, where there is one.
        std::wstring text(value, chars);
        // With its NUL "facefold" has 9 characters and would not equal the expected 8.
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        EXPECT_EQ(narrow(text), e.value) << narrow(e.name);
    }
}

} // namespace
