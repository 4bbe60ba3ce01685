// The programs as a file manager shows them: the icon and the version
// information of the built vardello.exe and vardello-tool.exe, read back from
// the program files with the calls a file manager uses; and their application
// manifest as the system's loader reads it.
//
// Usage: resources_tests VERSION VARDELLO.EXE VARDELLO-TOOL.EXE [gtest flags]
// VERSION is the project's version ("1.5"); both programs must carry it.
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Program {
  std::string path;
  const char* file_name;    // OriginalFilename
  const char* description;  // FileDescription
};

std::string g_version;
std::vector<Program> g_programs;

// The version text "MAJOR.MINOR" as the two 16-bit halves of a fixed file
// version's most significant word.
DWORD version_ms(const std::string& text) {
  unsigned major = 0, minor = 0;
  if (std::sscanf(text.c_str(), "%u.%u", &major, &minor) != 2) return 0;
  return MAKELONG(minor, major);
}

class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool present() const { return !data_.empty(); }

  const VS_FIXEDFILEINFO* fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (!present() || !VerQueryValueA(data_.data(), "\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The first language and code page of the string table, "04090000"-style.
  std::string translation() const {
    void* value = nullptr;
    UINT length = 0;
    if (!present() ||
        !VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation", &value, &length) ||
        length < 4) {
      return "";
    }
    const auto* pair = static_cast<const WORD*>(value);
    char text[16];
    std::snprintf(text, sizeof text, "%04x%04x", pair[0], pair[1]);
    return text;
  }

  // A string of the table of the first translation; "<none>" when missing.
  std::string text(const char* name) const {
    const std::string key = "\\StringFileInfo\\" + translation() + "\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!present() || !VerQueryValueA(data_.data(), key.c_str(), &value, &length)) {
      return "<none>";
    }
    return std::string(static_cast<const char*>(value));
  }

 private:
  std::vector<char> data_;
};

// The program file loaded for its resources only; nothing in it runs.
class ResourceModule {
 public:
  explicit ResourceModule(const std::string& path)
      : module_(LoadLibraryExA(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
  HMODULE get() const { return module_; }

  // The bytes of a resource, empty when there is none.
  std::vector<std::uint8_t> bytes(LPCSTR name, LPCSTR type) const {
    HRSRC found = FindResourceA(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (data == nullptr) return {};
    return std::vector<std::uint8_t>(data, data + SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

// Group icon directory: u16 reserved, u16 type (1), u16 count, then count
// entries of 14 bytes: u8 width, u8 height (0 for 256), u8 colours,
// u8 reserved, u16 planes, u16 bits per pixel, u32 bytes, u16 icon id.
struct IconEntry {
  int size;
  int bits;
  WORD id;
};

std::vector<IconEntry> icon_entries(const std::vector<std::uint8_t>& group) {
  std::vector<IconEntry> entries;
  if (group.size() < 6) return entries;
  const unsigned count = group[4] | group[5] << 8;
  for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
    const std::uint8_t* e = group.data() + 6 + 14 * i;
    entries.push_back(
        {e[0] == 0 ? 256 : e[0], e[6] | e[7] << 8, static_cast<WORD>(e[12] | e[13] << 8)});
  }
  return entries;
}

int bitmap_width(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

TEST(Resources, VersionInformationNamesTheProductAndItsVersion) {
  ASSERT_NE(version_ms(g_version), 0u) << "not a MAJOR.MINOR version: " << g_version;
  for (const Program& p : g_programs) {
    SCOPED_TRACE(p.path);
    const VersionInfo info(p.path);
    ASSERT_TRUE(info.present()) << "no version information";
    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, version_ms(g_version));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, version_ms(g_version));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "a debug or pre-release build";

    EXPECT_EQ(info.translation(), "040904b0");
    EXPECT_EQ(info.text("ProductName"), "Vardello Free Edition");
    EXPECT_EQ(info.text("ProductVersion"), g_version);
    EXPECT_EQ(info.text("FileVersion"), g_version);
    EXPECT_EQ(info.text("FileDescription"), p.description);
    EXPECT_EQ(info.text("OriginalFilename"), p.file_name);
    EXPECT_EQ(info.text("CompanyName"), "Vardello");
  }
}

TEST(Resources, FirstIconGroupHoldsEverySizeAsDecodableIcons) {
  for (const Program& p : g_programs) {
    SCOPED_TRACE(p.path);
    // The icon a file manager shows is the program's first one.
    EXPECT_EQ(ExtractIconExA(p.path.c_str(), -1, nullptr, nullptr, 0), 1u)
        << "icons a file manager finds";
    HICON large = nullptr, small = nullptr;
    ASSERT_EQ(ExtractIconExA(p.path.c_str(), 0, &large, &small, 1), 2u);
    EXPECT_EQ(bitmap_width(large), GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(bitmap_width(small), GetSystemMetrics(SM_CXSMICON));
    DestroyIcon(large);
    DestroyIcon(small);

    const ResourceModule module(p.path);
    ASSERT_NE(module.get(), nullptr) << "cannot load the file, error " << GetLastError();
    const std::vector<IconEntry> entries =
        icon_entries(module.bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)));  // RT_GROUP_ICON
    std::vector<int> sizes;
    for (const IconEntry& e : entries) {
      SCOPED_TRACE(e.size);
      sizes.push_back(e.size);
      EXPECT_EQ(e.bits, 32) << "an icon without its alpha channel";
      std::vector<std::uint8_t> image =
          module.bytes(MAKEINTRESOURCEA(e.id), MAKEINTRESOURCEA(3));  // RT_ICON
      ASSERT_FALSE(image.empty()) << "the group names icon " << e.id << ", which is missing";
      HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                            0x00030000, e.size, e.size, LR_DEFAULTCOLOR);
      ASSERT_NE(icon, nullptr) << "icon " << e.id << " does not decode";
      EXPECT_EQ(bitmap_width(icon), e.size);
      DestroyIcon(icon);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
  }
}

// The main window takes the icon resource named "Look.ico", else the file
// "Look.ico" of the working folder, else the standard application icon. The
// programs' own icon is numbered, so the lookup does not find it.
TEST(Resources, ProgramIconIsNotTheMainWindowsNamedIcon) {
  for (const Program& p : g_programs) {
    SCOPED_TRACE(p.path);
    const ResourceModule module(p.path);
    ASSERT_NE(module.get(), nullptr);
    EXPECT_EQ(FindResourceA(module.get(), "Look.ico", MAKEINTRESOURCEA(14)), nullptr);
    EXPECT_EQ(LoadIconA(module.get(), "Look.ico"), nullptr);
    EXPECT_NE(LoadIconA(module.get(), MAKEINTRESOURCEA(1)), nullptr);
  }
}

// The activation context the loader builds from a program's manifest 1, the
// one it reads when it starts the program.
class ManifestContext {
 public:
  explicit ManifestContext(const std::string& path) {
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEA(1);
    context_ = CreateActCtxA(&request);
  }
  ~ManifestContext() {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  ManifestContext(const ManifestContext&) = delete;
  ManifestContext& operator=(const ManifestContext&) = delete;
  bool valid() const { return context_ != INVALID_HANDLE_VALUE; }

  // One query of QueryActCtxW into a buffer of the size it asks for.
  std::vector<std::uint8_t> query(ULONG what) const {
    SIZE_T needed = 0;
    QueryActCtxW(0, context_, nullptr, what, nullptr, 0, &needed);
    std::vector<std::uint8_t> out(needed);
    if (needed == 0 || !QueryActCtxW(0, context_, nullptr, what, out.data(), out.size(), &needed)) {
      out.clear();
    }
    return out;
  }

  // A <windowsSettings> value of namespace ns; "<none>" when it is not set.
  std::wstring setting(const wchar_t* ns, const wchar_t* name) const {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context_, ns, name, value, 64, &written)) return L"<none>";
    return value;
  }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string guid_text(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Both programs run as the user who starts them, state the Windows versions
// they are written for, keep the classic common controls (no dependence on
// version 6) and are DPI aware per monitor: they lay their windows out at
// each monitor's resolution themselves.
TEST(Resources, ManifestAsInvokerSupportedSystemsClassicControlsPerMonitorDpi) {
  const std::vector<std::string> systems = {
      "e2011457-1546-43c5-a5fe-008deee3d3f0",  // Vista
      "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // 7
      "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // 8
      "1f676c76-80e1-4239-95bb-83d0f6d0da78",  // 8.1
      "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  // 10 and 11
  };
  for (const Program& p : g_programs) {
    SCOPED_TRACE(p.path);
    const ResourceModule module(p.path);
    ASSERT_NE(module.get(), nullptr);
    ASSERT_FALSE(module.bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)).empty())
        << "no manifest 1 (RT_MANIFEST)";
    const ManifestContext context(p.path);
    ASSERT_TRUE(context.valid()) << "the loader rejects the manifest, error " << GetLastError();

    const std::vector<std::uint8_t> level = context.query(RunlevelInformationInActivationContext);
    ASSERT_GE(level.size(), sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION));
    const auto* run = reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(level.data());
    EXPECT_EQ(run->RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(run->UiAccess, 0u);

    const std::vector<std::uint8_t> compat = context.query(CompatibilityInformationInActivationContext);
    ASSERT_GE(compat.size(), sizeof(DWORD));
    // A count, then per element its GUID and type: 20 bytes from offset 4,
    // or, where the element also carries the highest version tested, 32
    // bytes from offset 8. The size of the answer tells which.
    DWORD count = 0;
    std::memcpy(&count, compat.data(), sizeof count);
    std::size_t start = 4, stride = 20;
    if (count > 0 && compat.size() == 8 + 32 * std::size_t{count}) start = 8, stride = 32;
    ASSERT_GE(compat.size(), start + stride * count) << count << " elements in " << compat.size();
    std::vector<std::string> found;
    for (DWORD i = 0; i < count; ++i) {
      GUID id;
      std::int32_t type = 0;
      std::memcpy(&id, compat.data() + start + stride * i, sizeof id);
      std::memcpy(&type, compat.data() + start + stride * i + sizeof id, sizeof type);
      if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) found.push_back(guid_text(id));
    }
    EXPECT_EQ(found, systems);

    // The program's own manifest is the context's only assembly: no
    // dependency, the common controls' version 6 included.
    const std::vector<std::uint8_t> detail = context.query(ActivationContextDetailedInformation);
    ASSERT_GE(detail.size(), sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION));
    EXPECT_EQ(reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail.data())
                  ->ulAssemblyCount,
              1u);

    EXPECT_EQ(narrow(context.setting(nullptr, L"dpiAware")), "true/pm");
    EXPECT_EQ(narrow(context.setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"dpiAwareness")),
              "PerMonitorV2, PerMonitor");
    EXPECT_EQ(narrow(context.setting(L"http://schemas.microsoft.com/SMI/2017/WindowsSettings",
                                     L"gdiScaling")),
              "<none>");
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: resources_tests VERSION VARDELLO.EXE VARDELLO-TOOL.EXE\n");
    return 2;
  }
  g_version = argv[1];
  g_programs = {
      {argv[2], "vardello.exe", "Vardello register of incoming and outgoing mail"},
      {argv[3], "vardello-tool.exe", "Vardello command-line tool for register tables"},
  };
  return RUN_ALL_TESTS();
}
