// TRegistry: reads nothing, writes string values and deletes key trees under one root key.
#pragma once

#include <windows.h>

#include <string>

#include "base/UniqueHandle.h"

// An open registry key, closed when dropped. Predefined root keys are never held here.
using TRegKey = TUniqueHandle<HKEY, &::RegCloseKey>;

class TRegistry {
 public:
  TRegistry() = default;

  HKEY RootKey() const noexcept { return rootKey_; }
  // Closes the current key: it belonged to the old root.
  void SetRootKey(HKEY Key) noexcept;
  HKEY CurrentKey() const noexcept { return currentKey_.Get(); }

  // Opens Key with full access and makes it the current key; with CanCreate, missing keys on the
  // way are created, non-volatile. A leading backslash makes Key absolute from the root key;
  // without one it is taken from the current key, or from the root when none is open. Returns
  // whether the key is open; on failure the previous current key stays.
  bool OpenKey(const std::wstring& Key, bool CanCreate);
  // Writes Value as REG_SZ into the current key, its terminating NUL counted. The empty Name is
  // the key's default value. Raises ERegistryException "Failed to set data for '<Name>'".
  void WriteString(const std::wstring& Name, const std::wstring& Value);
  // Deletes Key (absolute or relative as for OpenKey) with all its subkeys. Returns whether Key
  // itself was deleted.
  bool DeleteKey(const std::wstring& Key);
  void CloseKey() noexcept { currentKey_.Reset(); }
  // The system's status of the last OpenKey or DeleteKey, ERROR_SUCCESS when it succeeded: why a
  // delete failed (ERROR_FILE_NOT_FOUND: there was no such key; ERROR_ACCESS_DENIED: no rights,
  // for the key or one of its subkeys).
  LONG LastError() const noexcept { return lastError_; }

 private:
  // The key a path starts from, and the path with its leading backslash taken off.
  HKEY BaseKey(const std::wstring& Key, std::wstring& Relative) const;

  HKEY rootKey_ = HKEY_CURRENT_USER;
  TRegKey currentKey_;
  LONG lastError_ = ERROR_SUCCESS;
};
