// The base of every window of the class layer: TObject, TComponent, bounds and TWinControl.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "win32/GdiHandles_win32.h"

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// Something a form owns and destroys with itself: a control or a non-visual component.
class TComponent : public TObject {};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Position and size in pixels at 96 DPI; the layer scales them for the window's DPI.
struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

enum class TAlign { alNone, alClient };

// A view of one window. The form owns the object; the window dies with its parent window.
class TWinControl : public TComponent {
 public:
  ~TWinControl() override;

  HWND Handle() const noexcept { return handle_; }
  TWinControl* Parent() const noexcept { return parent_; }

  // Designed geometry (96 DPI); setting it moves the window at once.
  const TBounds& Bounds() const noexcept { return bounds_; }
  int Left() const noexcept { return bounds_.Left; }
  int Top() const noexcept { return bounds_.Top; }
  int Width() const noexcept { return bounds_.Width; }
  int Height() const noexcept { return bounds_.Height; }
  void SetBounds(const TBounds& Value);
  void SetTop(int Value);
  TAlign Align() const noexcept { return align_; }

  bool Visible() const noexcept;
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  std::wstring Text() const;
  void SetText(const std::wstring& Value);

  // A background of the control's own; nothing gives it the button face of every other control.
  // A parent of this layer paints the system's controls with it.
  const std::optional<COLORREF>& Color() const noexcept { return color_; }
  void SetColor(std::optional<COLORREF> Value);

  // Invalidates the whole window and repaints it before returning.
  void Repaint();

  // The DPI the window is laid out for and the font its text is shown in. A control asks its
  // parent; the form at the top answers for all of them.
  virtual UINT Dpi() const noexcept;
  virtual HFONT Font() const noexcept;
  // Places the window for the form's current DPI.
  virtual void ApplyDpi();

  // Notifications a child control sends its parent come back to the control itself.
  virtual bool HandleCommand(WORD /*Code*/) { return false; }

  static TWinControl* FromHandle(HWND Window) noexcept;

 protected:
  TWinControl(TWinControl* Parent, const TBounds& Bounds, TAlign Align = TAlign::alNone);
  // Creates the window; called by the most derived constructor so that the window procedure
  // already sees the final class.
  void CreateHandle(const wchar_t* ClassName, const std::wstring& Text, DWORD Style, DWORD ExStyle,
                    HWND Owner = nullptr);
  void SetHandle(HWND Window) noexcept;

  // The window procedure of the classes this layer registers; others keep their own.
  virtual LRESULT WndProc(UINT Message, WPARAM WParam, LPARAM LParam);
  // Called inside a catch block of the window procedure, for the exception in flight: a control
  // passes it to its parent, and the form to the application's standard handler.
  virtual void HandleException() noexcept;
  // Child notifications, colours and the cursor: what every container window does.
  bool HandleContainerMessage(UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result);
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  // Registers a class whose windows run WindowProc; returns its name.
  static const wchar_t* RegisterClassOnce(const wchar_t* ClassName, HBRUSH Background, UINT Style = 0);

  int Scale(int Value) const noexcept;

 private:
  HWND handle_ = nullptr;
  TWinControl* parent_;
  TBounds bounds_;
  TAlign align_;
  std::optional<COLORREF> color_;
  TBrushHandle colorBrush_;
  // Another window with the same id is harmless; IDs only name controls for tests and dialogs.
  static inline int nextId_ = 100;

 protected:
  int id_ = 0;
};
