// Files dropped from the file manager: accepting them, elevated too, and reading the names out.
#pragma once

#include <windows.h>

// HDROP; WIN32_LEAN_AND_MEAN leaves it out of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

// Every name the drop carries, files and folders alike, in the order of the drop. The drop's
// memory is released here (DragFinish), so the caller may take as long as it likes.
std::vector<std::wstring> DroppedFiles(HDROP Drop);

// Window (and any child, since the shell looks up the parent chain) takes dropped files from now
// on: WM_DROPFILES comes, also while the program runs elevated and the file manager does not.
void AcceptDroppedFiles(HWND Window);
