// The executable's resources, linked into this test program as into the shell: the version
// record, the manifest (common controls 6, per-monitor DPI awareness) and the icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/windows_process.h"

namespace {

// Reads one string from the version record of this test program. Any failure gives an empty
// string, so a test shows a mismatch instead of crashing.
std::wstring version_value(const std::wstring& name) {
  const std::wstring self = orivane::testing::own_executable().native();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(self.c_str(), &ignored);
  std::vector<std::byte> data(size);
  // A size of 0 means there is no version record; the vector is then empty and is not used.
  if (size == 0 || !::GetFileVersionInfoW(self.c_str(), 0, size, data.data())) return L"";
  wchar_t* value = nullptr;
  UINT length = 0;
  // Only this one string table of the record is searched; a record built with another table gives
  // empty strings.
  const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
  if (!::VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
    return L"";
  // The code counts the terminator in `length` and drops it, so "Orivane" with a length of 8 gives
  // 7 characters.
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(WindowsResources, VersionRecordNamesTheProductAndVersion) {
  EXPECT_EQ(version_value(L"ProductName"), L"Orivane");
  // The adjacent literals join into one wide string.
  EXPECT_EQ(version_value(L"ProductVersion"), L"" ORIVANE_VERSION_WIDE);
  EXPECT_EQ(version_value(L"OriginalFilename"), L"orivane.exe");
}

TEST(WindowsResources, ManifestAsksForCommonControlsSixAndPerMonitorDpi) {
  // A null module means this executable's own resources.
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(nullptr, found)));
  // The manifest bytes carry no terminator, so the length comes from SizeofResource.
  const std::string manifest(bytes, ::SizeofResource(nullptr, found));
  // These searches match exact text, so a change in spacing or quoting in the manifest fails them.
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find(">true/pm<"), std::string::npos);
}

TEST(WindowsResources, IconIsThere) {
  EXPECT_NE(::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
      << "the icon group";
}

}  // namespace
