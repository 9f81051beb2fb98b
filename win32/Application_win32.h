// The application object: the hidden window behind the taskbar button, the forms, the message loop.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "win32/Forms_win32.h"

class TApplication : public TFormOwner {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();
  // The first form created becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    Handle();
    auto form = std::make_unique<T>();
    Reference = form.get();
    AddForm(std::move(form));
  }
  // Handles messages until Terminate has been asked for and seen.
  void Run();
  // Handles every pending message, then returns without waiting.
  void ProcessMessages();
  void Terminate() override;
  bool Terminated() const noexcept { return terminated_; }

  // The taskbar text: the text of the hidden application window, not any form's caption.
  const std::wstring& Title() const noexcept { return title_; }
  void SetTitle(const std::wstring& Value);
  // The standard handler's box: caption the title, stop icon, OK, every other window disabled.
  void ShowException(const Exception& E) override;

  // The running module's full path.
  const std::wstring& ExeName() const noexcept { return exeName_; }
  // The application window, created on first use; it owns every form.
  HWND Handle() override;
  TForm* MainForm() const noexcept override { return forms_.empty() ? nullptr : forms_.front().get(); }

 private:
  void AddForm(std::unique_ptr<TForm> Form);
  bool ProcessMessage();
  // Offers a key press to the form's OnKeyDown first; true when the handler used it up.
  bool PreviewKey(TForm& Form, const MSG& Message);
  // Inside a catch block of the application's own code: the exception in flight goes to the
  // standard handler, ShowException.
  void HandleException() noexcept;
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

  HWND handle_ = nullptr;
  std::wstring exeName_;
  std::wstring title_;
  bool terminated_ = false;
  std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;

// The title before the first check: the program file's name without folder, cut at its first
// full stop, every character after the first in lower case.
std::wstring TitleFromExeName(const std::wstring& ExeName);
