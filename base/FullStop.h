// The two full-stop rules of the reporting boxes, side by side.
#pragma once

#include <string>
#include <string_view>

// Both rules are decided, and they differ on purpose: each box keeps the rule the run time has
// always applied there, so the same message may end differently in the two boxes ("Wow!" gets
// no stop in the first and one in the second).

// The standard handler's box: a full stop is added unless the message is empty or its last
// character sorts at or below the full stop.
std::wstring ExceptionBoxText(std::wstring_view Message);

// The last-chance "Application Error" box: a full stop is added unless the message already ends
// with one (an empty message gets one too).
std::wstring LastChanceMessageText(std::wstring_view Message);
