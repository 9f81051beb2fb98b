// Forms: top-level windows with a DPI-scaled font and layout, owned by the application.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "win32/GdiHandles_win32.h"
#include "win32/WinControl_win32.h"

class TButton;
class TForm;

// What a form asks of the application that owns it. The application object answers and puts
// itself in FormOwner when it is made; forms know no more of it than this.
class TFormOwner {
 public:
  virtual ~TFormOwner() = default;
  // The window that owns every form and carries the taskbar button.
  virtual HWND Handle() = 0;
  virtual TForm* MainForm() const noexcept = 0;
  virtual void Terminate() = 0;
  // The standard handler's box for an exception.
  virtual void ShowException(const Exception& E) = 0;
};

extern TFormOwner* FormOwner;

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
