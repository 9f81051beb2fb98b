// TRegistry over the Win32 registry functions.
#include "win32/Registry_win32.h"

#include "base/Exceptions.h"

namespace {

// Deletes Sub under Parent after all of Sub's subkeys, depth first, and returns the status of
// deleting Sub itself. A key cannot be deleted while it has subkeys. Counting down keeps the
// indices still to come valid while the later ones go.
LONG DeleteTree(HKEY Parent, const std::wstring& Sub) {
  TRegKey key;
  if (RegOpenKeyExW(Parent, Sub.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, key.Put()) ==
      ERROR_SUCCESS) {
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      std::wstring name;
      for (DWORD i = count; i-- > 0;) {
        name.assign(longest + 1, L'\0');
        auto length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key.Get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS) {
          name.resize(length);
          DeleteTree(key.Get(), name);
        }
      }
    }
  }
  return RegDeleteKeyW(Parent, Sub.c_str());
}

}  // namespace

void TRegistry::SetRootKey(HKEY Key) noexcept {
  CloseKey();
  rootKey_ = Key;
}

HKEY TRegistry::BaseKey(const std::wstring& Key, std::wstring& Relative) const {
  // The registry functions refuse a subkey path that starts with a backslash.
  if (!Key.empty() && Key.front() == L'\\') {
    Relative = Key.substr(1);
    return rootKey_;
  }
  Relative = Key;
  return currentKey_ ? currentKey_.Get() : rootKey_;
}

bool TRegistry::OpenKey(const std::wstring& Key, bool CanCreate) {
  std::wstring relative;
  const HKEY base = BaseKey(Key, relative);
  // Opened into an owner of its own: base may be the key open now, which must stay open meanwhile.
  TRegKey opened;
  LONG status;
  if (CanCreate) {
    status = RegCreateKeyExW(base, relative.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, opened.Put(), nullptr);
  } else {
    status = RegOpenKeyExW(base, relative.c_str(), 0, KEY_ALL_ACCESS, opened.Put());
  }
  lastError_ = status;
  if (status != ERROR_SUCCESS) return false;
  currentKey_ = std::move(opened);
  return true;
}

void TRegistry::WriteString(const std::wstring& Name, const std::wstring& Value) {
  const auto bytes = static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t));
  if (RegSetValueExW(currentKey_.Get(), Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                     bytes) != ERROR_SUCCESS) {
    throw ERegistryException(L"Failed to set data for '" + Name + L"'");
  }
}

bool TRegistry::DeleteKey(const std::wstring& Key) {
  std::wstring relative;
  const HKEY base = BaseKey(Key, relative);
  // An empty path names the base key itself: emptying a whole root is never what a caller means.
  if (relative.empty()) {
    lastError_ = ERROR_INVALID_PARAMETER;
    return false;
  }
  lastError_ = DeleteTree(base, relative);
  return lastError_ == ERROR_SUCCESS;
}
