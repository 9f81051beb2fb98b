// The check lists beside a file, read for the value they give it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "quillmark/ExpectedCRC.h"

// What the first of Folder's check lists (in CheckListOrder) that names FileName gives it. A list
// larger than kMaxCheckListBytes, or one that cannot be read, is passed over. Folder ends with its
// separator, as the front of a path up to the file's name does ("" for the current folder).
// A folder on a stalled network drive can hold the search for minutes: the window runs it in the
// background and never waits for it.
std::optional<TExpectedCRC> FindInCheckLists(const std::wstring& Folder, const std::wstring& FileName);
