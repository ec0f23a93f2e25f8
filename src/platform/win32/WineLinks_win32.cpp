// Unix symbolic links as a Windows program sees them under Wine. Wine shows such a link as the
// file or folder it leads to (no reparse point, no reparse tag), and deleting the link's name
// deletes the target: Wine opens the file through the link and removes what it opened. So a
// link is recognised by where its name leads: the name the system resolved for the entry must
// be the resolved name of its folder followed by the entry's own name. Windows reports its links
// as reparse points and deletes them, never their targets: there this check is not made.
#include "platform/Path.h"
#include "platform/win32/Win32.h"

namespace platform::win32 {
namespace {

// The name of what `path` opens (on its volume, as FILE_NAME_INFO gives it: "\dir\file") and
// the volume's serial number. `followLast`: a link in the last component is followed (Windows;
// Wine follows every link anyway). False when it cannot be opened or named.
bool ResolvedName(const String& path, bool followLast, std::wstring& name, DWORD& volume) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLast ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  THandle h(::CreateFileW(FilePath(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, flags, nullptr));
  if (!h.Valid()) return false;
  // The longest name a path can have, in bytes, after the structure's length field.
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  BY_HANDLE_FILE_INFORMATION identity;
  if (!::GetFileInformationByHandleEx(h.Get(), FileNameInfo, info, DWORD(buffer.size())) ||
      !::GetFileInformationByHandle(h.Get(), &identity))
    return false;
  name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
  volume = identity.dwVolumeSerialNumber;
  return true;
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

bool RunningUnderWine() {
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

bool IsWineUnixLink(const String& path) {
  if (!RunningUnderWine()) return false;
  const String trimmed = ExcludeTrailingPathDelimiter(path);
  const String folder = ExtractFilePath(trimmed), entry = ExtractFileName(trimmed);
  if (folder.empty() || entry.empty()) return false;
  std::wstring entryName;
  DWORD entryVolume = 0;
  // What cannot be opened (a link that leads nowhere, say) cannot be deleted through either.
  if (!ResolvedName(trimmed, false, entryName, entryVolume)) return false;
  // The folder's resolved name is kept for the next call: files are deleted folder by folder,
  // and naming a handle costs Wine a look-up of every part of the path. Should the folder have
  // changed since, its old name no longer matches and the entry counts as a link: refused, which
  // is the safe answer.
  thread_local String cachedFolder;
  thread_local std::wstring folderName;
  thread_local DWORD folderVolume = 0;
  if (folder != cachedFolder) {
    cachedFolder.clear();
    if (!ResolvedName(folder, true, folderName, folderVolume)) return true;  // cannot tell: a link
    if (folderName.empty() || folderName.back() != L'\\') folderName += L'\\';
    cachedFolder = folder;
  }
  return entryVolume != folderVolume || !SameNameIgnoringCase(entryName, folderName + Wide(entry));
}

}  // namespace platform::win32
