// WaitPumpingMessages over MsgWaitForMultipleObjectsEx.
#include "win32/MessageWait_win32.h"

#include "win32/Win32Error_win32.h"

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WaitPumpingMessages(HANDLE Done, const std::function<void()>& Pump, HANDLE Wake,
                         const std::function<TNextWait()>& Round) {
  for (;;) {
    Pump();
    const TNextWait next = Round ? Round() : TNextWait{};
    const HANDLE handles[] = {Done, Wake};
    const DWORD count = Wake && next.WithWake ? 2 : 1;
    // MWMO_INPUTAVAILABLE: a message already queued (one that came while Round ran) ends the wait
    // at once. Without it only messages newer than the queue's last look do, and the thread would
    // sleep with work waiting.
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(count, handles, next.TimeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) return;
    if (woke == WAIT_FAILED) RaiseLastWin32Error(L"MsgWaitForMultipleObjectsEx");
  }
}
