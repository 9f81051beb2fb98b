// MessageDlg: the layer's modal message dialog with one OK button.
#pragma once

#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// Shows Msg with the type's caption ("Warning", "Error", "Information", "Confirm") and system
// icon and one OK button, which Enter and Esc both press; the text is word-wrapped and the
// dialog centred on the screen. Waits until it is closed and returns IDOK.
int MessageDlg(const std::wstring& Msg, TMsgDlgType DlgType);
