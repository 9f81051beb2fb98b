// The check lists beside a file, read for the value they give it, away from the window's thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "quillmark/ExpectedCRC.h"

// What the first of Folder's check lists (in CheckListOrder) that names FileName gives it. A list
// larger than kMaxCheckListBytes, or one that cannot be read, is passed over. Folder ends with its
// separator, as the front of a path up to the file's name does ("" for the current folder).
std::optional<TExpectedCRC> FindInCheckLists(const std::wstring& Folder, const std::wstring& FileName);

// Runs FindInCheckLists on a thread that nobody waits for, and posts Message to Window with
// Ticket and a TExpectedCRC* (null: nothing found) that the receiver deletes. A folder on a
// stalled network drive can hold the search for minutes; the window goes on meanwhile, and
// closing it never waits for the search. Where the post fails (the window is gone) the thread
// frees the result itself.
void SearchCheckListsLater(HWND Window, UINT Message, WPARAM Ticket, std::wstring Folder,
                           std::wstring FileName);
