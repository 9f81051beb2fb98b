// Program entry of Quillmark: creates the main window and runs the message loop.
#include <windows.h>

#include "quillmark/Unit1.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Application->Initialize();
  Application->CreateForm(Form1);
  Form1->Show();
  Application->Run();
  return 0;
}
