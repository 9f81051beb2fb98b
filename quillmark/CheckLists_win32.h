// The check lists' system calls: a folder's listing and a list's bytes, read through Win32.
#pragma once

#include "quillmark/ExpectedCRC.h"

// The real calls for FindInCheckLists.
TCheckListSystem CheckListSystem();
