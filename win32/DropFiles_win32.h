// The names in a dropped HDROP (WM_DROPFILES), read out at once.
#pragma once

#include <windows.h>

// HDROP; WIN32_LEAN_AND_MEAN leaves it out of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

// Every name the drop carries, files and folders alike, in the order of the drop. The drop's
// memory is released here (DragFinish), so the caller may take as long as it likes.
std::vector<std::wstring> DroppedFiles(HDROP Drop);
