// The application object and forms: the top of the Win32 class layer.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "win32/Controls_win32.h"
#include "win32/Cursor_win32.h"
#include "win32/ErrorBox_win32.h"
#include "win32/GdiHandles_win32.h"

// A key press; a handler that sets Key to 0 has used it up.
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key)>;

// A top-level window owned by the application window, with a font and layout scaled for its DPI.
class TForm : public TWinControl {
 public:
  ~TForm() override;

  void Show();
  // Main form: asks the application to end (the window stays up); other forms just hide.
  void Close();

  UINT Dpi() const noexcept override { return dpi_; }
  HFONT Font() const noexcept override { return font_.Get(); }
  void ApplyDpi() override;

  // With KeyPreview set, a key pressed in any control of the form reaches OnKeyDown first; one
  // that the handler uses up never reaches the control.
  bool KeyPreview = false;
  TKeyEvent OnKeyDown;

  // The form owns the components made for it and destroys them with itself.
  template <class T>
  T* Own(std::unique_ptr<T> Component) {
    T* raw = Component.get();
    components_.push_back(std::move(Component));
    return raw;
  }

 protected:
  TForm(const wchar_t* ClassName, const std::wstring& Caption, const TBounds& Bounds);
  LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam) override;
  void HandleException() noexcept override;
  // The default button, which Enter clicks; none when null.
  TButton* DefaultButton = nullptr;
  // Focused when the form is first activated; later the last focused control is.
  TWinControl* ActiveControl = nullptr;

 private:
  void MakeFont();
  void AlignChildren();
  bool ActivateFocus(WPARAM WParam);

  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  TFontHandle font_;
  HWND savedFocus_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
};

class TApplication {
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
  void Terminate();
  bool Terminated() const noexcept { return terminated_; }

  // The taskbar text: the text of the hidden application window, not any form's caption.
  const std::wstring& Title() const noexcept { return title_; }
  void SetTitle(const std::wstring& Value);
  // The standard handler's box: caption the title, stop icon, OK, every other window disabled.
  void ShowException(const Exception& E);

  // The running module's full path.
  const std::wstring& ExeName() const noexcept { return exeName_; }
  // The application window, created on first use; it owns every form.
  HWND Handle();
  TForm* MainForm() const noexcept { return forms_.empty() ? nullptr : forms_.front().get(); }

 private:
  void AddForm(std::unique_ptr<TForm> Form);
  bool ProcessMessage();
  // Offers a key press to the form's OnKeyDown first; true when the handler used it up.
  static bool PreviewKey(TForm& Form, const MSG& Message);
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

// To be called inside a catch block of a window procedure: exceptions never cross one, so the
// one in flight is turned into an Exception and shown by the standard handler.
void HandleCurrentException() noexcept;
