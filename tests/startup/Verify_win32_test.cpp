// End-to-end tests of the list mode: "/verify LIST" on the real program, its list window read
// from this one, its exit status, and the verb it registers.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/Driver_win32.h"
#include "testing/TempFolder_win32.h"

namespace {

using namespace Driver;

constexpr wchar_t kListVerbKey[] = L"SOFTWARE\\Classes\\SystemFileAssociations\\.sfv\\shell\\Verify CRC32";
// Relative to HKEY_LOCAL_MACHINE, hence no leading backslash. The shell takes the command line of
// a verb from the default value of its "command" subkey.
constexpr wchar_t kListCommandKey[] =
    L"SOFTWARE\\Classes\\SystemFileAssociations\\.sfv\\shell\\Verify CRC32\\command";

// Adds the quotes and escapes nothing, which is enough for paths because a Windows file name
// cannot contain a quote.
std::wstring Quoted(const std::wstring& Text) {
  return L"\"" + Text + L"\"";
}

// Gives no value when the key or its default value is missing, unreadable, too long for the buffer
// or not REG_SZ. An empty string thus means that an empty string is stored.
std::optional<std::wstring> ReadDefault(const wchar_t* Key) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  wchar_t data[1024] = {};
  // One character is held back from the call. The array starts zeroed, so the last element stays
  // NUL and the text ends even if it was stored without a terminator.
  DWORD size = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  const LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  // Closed before the status is looked at, so both ways out release the key.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::wstring(data);
}

// A cell of another process's list view: the item and its text buffer must lie in that process.
// This program must be as wide as the other, or the text comes back empty.
std::wstring ListCell(HWND List, DWORD ProcessId, int Row, int Column) {
  // VM_OPERATION is needed to allocate and free memory over there, VM_WRITE to place the item and
  // VM_READ to fetch the text.
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessId);
  // A visible marker, because an empty string is a valid cell: the row of a missing file has one.
  if (!process) return L"<no access>";
  constexpr int kChars = 512;
  // One block holds the item and, right behind it, the text buffer, so a single release frees
  // both.
  void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT,
                                PAGE_READWRITE);
  std::wstring text;
  if (remote) {
    LVITEMW item{};
    item.iSubItem = Column;
    item.cchTextMax = kChars;
    // An address in the other process. It is computed and passed on here but must not be
    // dereferenced; the text comes back through ReadProcessMemory.
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(LVITEMW));
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    DWORD_PTR length = 0;
    // The row travels in the first message parameter, which is why iItem stays unset. The time
    // limit keeps a hung window from hanging the test, and the message's result is the length of
    // the text.
    if (SendMessageTimeoutW(List, LVM_GETITEMTEXTW, static_cast<WPARAM>(Row),
                            reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 5000, &length)) {
      std::vector<wchar_t> buffer(kChars, L'\0');
      ReadProcessMemory(process, item.pszText, buffer.data(), kChars * sizeof(wchar_t), nullptr);
      // The length is reported by the other process, so it is capped at the size of the local
      // buffer.
      text.assign(buffer.data(), std::min<std::size_t>(length, kChars));
    } else {
      text = L"<no answer>";
    }
    // MEM_RELEASE demands a size of 0 and frees the whole block.
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

int RowCount(HWND List) {
  DWORD_PTR count = 0;
  // -1 separates a list that does not answer from an empty one. A loop up to the count then simply
  // runs zero times.
  if (!SendMessageTimeoutW(List, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count)) return -1;
  return static_cast<int>(count);
}

class Verify : public testing::Test {
 protected:
  void SetUp() override { exe_ = WindowsPath(QM_QUILLMARK_EXE); }

  struct TListWindow {
    HWND form = nullptr;
    HWND list = nullptr;
    HWND bar = nullptr;
    HWND status = nullptr;
  };
  // Waits up to 10 s for the form; its children are looked up once, without waiting. On a timeout
  // all four handles are null, so a test must check form before it uses the others.
  static TListWindow WaitListWindow(DWORD ProcessId) {
    TListWindow w;
    w.form = WaitTopWindow(ProcessId, L"TListForm", nullptr, 10000);
    if (!w.form) return w;
    w.list = FindChild(w.form, WC_LISTVIEWW);
    w.bar = FindChild(w.form, PROGRESS_CLASSW);
    w.status = FindChild(w.form, L"Static");
    return w;
  }
  // The File and Result columns of every row.
  static std::vector<std::pair<std::wstring, std::wstring>> Rows(const TListWindow& W, DWORD ProcessId) {
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    for (int r = 0; r < RowCount(W.list); ++r)
      rows.emplace_back(ListCell(W.list, ProcessId, r, 0), ListCell(W.list, ProcessId, r, 3));
    return rows;
  }

  std::wstring exe_;
  // The test framework builds a new fixture object for each test, so files of one test are not in
  // the folder of the next.
  TTempFolder folder_;
};

using TRows = std::vector<std::pair<std::wstring, std::wstring>>;

TEST_F(Verify, ChecksEveryEntryAndEndsWithWhetherAllMatched) {
  CreateDirectoryW(folder_.PathOf(L"cd 1").c_str(), nullptr);
  folder_.Write(L"hello.txt", "hello");
  folder_.Write(L"empty.bin", "");
  folder_.Write(L"cd 1\\x.bin", "x");
  folder_.Write(L"bad.bin", "y");
  // The handle below must stay in scope until the rows have been read: the expected "I/O error
  // 32." is the system's sharing violation.
  const std::wstring locked = folder_.Write(L"locked.bin", "z");
  const TFileHandle lock = TTempFolder::Lock(locked);
  // Nine lines give eight rows, as the comment line has none. One line ends in a bare LF and one
  // path uses a forward slash; both must be accepted, and the File column shows the path as
  // written.
  const std::wstring list = folder_.Write(L"release.sfv",
                                          "; made by hand\r\n"
                                          "hello.txt 3610A686\r\n"
                                          "empty.bin 00000000\n"
                                          "cd 1/x.bin 8CDC1683\r\n"
                                          "bad.bin 00000001\r\n"
                                          "none.bin 12345678\r\n"
                                          "..\\up.bin 11111111\r\n"
                                          "C:\\windows\\win.ini 11111111\r\n"
                                          "locked.bin 11111111\r\n");
  TProcess p = TProcess::Start(Quoted(exe_) + L" /verify " + Quoted(list));
  const TListWindow w = WaitListWindow(p.Id());
  ASSERT_NE(w.form, nullptr) << "no list window within 10 s";
  ASSERT_NE(w.list, nullptr);
  ASSERT_NE(w.status, nullptr);
  // The counts add up to the eight entries: 3 + 1 + 1 + 2 + 1.
  const std::wstring summary = L"release.sfv: 3 OK, 1 bad, 1 missing, 2 outside the folder, 1 unreadable";
  // This text is the sign that the check has ended. Reading the rows before it appears could catch
  // results that are not filled in yet.
  EXPECT_EQ(WaitFor([&] { return TextOf(w.status) == summary; }, 10000), true)
      << "status within 10 s: " << testing::PrintToString(TextOf(w.status));
  EXPECT_EQ(TaskbarTitle(w.form), summary);
  const TRows expected = {{L"hello.txt", L"OK"},
                          {L"empty.bin", L"OK"},
                          {L"cd 1/x.bin", L"OK"},
                          {L"bad.bin", L"Bad"},
                          {L"none.bin", L"Missing"},
                          {L"..\\up.bin", L"Outside the list's folder"},
                          {L"C:\\windows\\win.ini", L"Outside the list's folder"},
                          {L"locked.bin", L"I/O error 32."}};
  EXPECT_EQ(Rows(w, p.Id()), expected);
  // Column 1 holds the checksum from the list and column 2 the one computed. An empty file really
  // has 00000000, which must not look like the blank cell of the missing file in row 4.
  EXPECT_EQ(ListCell(w.list, p.Id(), 1, 2), L"00000000");
  EXPECT_EQ(ListCell(w.list, p.Id(), 3, 1), L"00000001");
  EXPECT_EQ(ListCell(w.list, p.Id(), 3, 2), L"FBDB2615") << "a bad row shows what the file holds";
  EXPECT_EQ(ListCell(w.list, p.Id(), 4, 2), L"");
  // The bar ends full even though some entries could not be read.
  EXPECT_EQ(ProgressPosition(w.bar), 10000);
  EXPECT_TRUE(Answers(w.form, 5000));
  const std::wstring shots = WindowsPath(QM_SCREENSHOT_DIR);
  CreateDirectoryW(shots.c_str(), nullptr);
  EXPECT_NO_THROW(SaveScreenshot(w.form, shots + L"\\list-window.png"));
  // The window stays open after the check, so the test has to close it before there is an exit
  // status to wait for. The screenshot must be taken earlier.
  PostClose(w.form);
  EXPECT_EQ(p.WaitExit(10000), std::optional<DWORD>(1)) << "exit status within 10 s";

  // The shell's verb on check lists, as every start writes it.
  EXPECT_EQ(ReadDefault(kListCommandKey), Quoted(exe_) + L" /verify \"%1\"");
}

TEST_F(Verify, ExitsWithZeroWhenEveryEntryMatchesAndOneOtherwise) {
  folder_.Write(L"hello.txt", "hello");
  const struct {
    const char* name;
    std::string list;
    std::wstring status;
    DWORD exitCode;
  } cases[] = {
      {"all OK", "hello.txt 3610A686\r\n", L"ok.sfv: 1 OK", 0},
      {"no entry", "; nothing\r\n", L"ok.sfv: no entries", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring list = folder_.PathOf(L"ok.sfv");
    // The cases share one file name. On the first pass there is nothing to delete, so the result
    // is ignored.
    DeleteFileW(list.c_str());
    folder_.Write(L"ok.sfv", c.list);
    TProcess p = TProcess::Start(Quoted(exe_) + L" /verify " + Quoted(list));
    const TListWindow w = WaitListWindow(p.Id());
    ASSERT_NE(w.form, nullptr) << "no list window within 10 s";
    EXPECT_TRUE(WaitFor([&] { return TextOf(w.status) == c.status; }, 10000))
        << "status within 10 s: " << testing::PrintToString(TextOf(w.status));
    PostClose(w.form);
    EXPECT_EQ(p.WaitExit(10000), std::optional<DWORD>(c.exitCode)) << "exit status within 10 s";
  }
  // This list was never written. The window must still open and report it, and the status must be
  // 1, as for a list without entries.
  TProcess p = TProcess::Start(Quoted(exe_) + L" /verify " + Quoted(folder_.PathOf(L"gone.sfv")));
  const TListWindow w = WaitListWindow(p.Id());
  ASSERT_NE(w.form, nullptr) << "no list window within 10 s";
  EXPECT_TRUE(WaitFor([&] { return TextOf(w.status) == L"gone.sfv: File not found."; }, 10000))
      << "status within 10 s: " << testing::PrintToString(TextOf(w.status));
  // Exactly 0: a list that did not answer would give -1.
  EXPECT_EQ(RowCount(w.list), 0);
  PostClose(w.form);
  EXPECT_EQ(p.WaitExit(10000), std::optional<DWORD>(1)) << "exit status within 10 s";
}

// Esc stops the check and the rows not reached say so; 40 GiB of zeros take far longer than Esc.
TEST_F(Verify, EscStopsAndTheRestIsNotChecked) {
  std::string list;
  for (int i = 0; i < 40; ++i) {
    const std::wstring name = L"big" + std::to_wstring(i) + L".bin";
    // 1LL << 30 bytes is 1 GiB for each of the 40 files.
    folder_.WriteZeros(name, 1LL << 30);
    list += "big" + std::to_string(i) + ".bin 00000000\r\n";
  }
  const std::wstring path = folder_.Write(L"big.sfv", list);
  TProcess p = TProcess::Start(Quoted(exe_) + L" /verify " + Quoted(path));
  const TListWindow w = WaitListWindow(p.Id());
  ASSERT_NE(w.form, nullptr) << "no list window within 10 s";
  // Esc is sent once the bar has moved, so it interrupts a running check and not one that has yet
  // to begin.
  EXPECT_TRUE(WaitFor([&] { return ProgressPosition(w.bar) > 0; }, 10000)) << "no progress within 10 s";
  EXPECT_EQ(TaskbarTitle(w.form), L"Verifying");
  PostEsc(w.form);
  // Searched for as a part, since the counts around it depend on how far the check came.
  EXPECT_TRUE(WaitFor([&] { return TextOf(w.status).find(L"not checked") != std::wstring::npos; }, 10000))
      << "not stopped within 10 s: " << testing::PrintToString(TextOf(w.status));
  // Row 39 is the last of the 40 and so the least likely to have been reached before Esc.
  EXPECT_EQ(ListCell(w.list, p.Id(), 39, 3), L"Not checked");
  PostClose(w.form);
  EXPECT_EQ(p.WaitExit(10000), std::optional<DWORD>(1)) << "exit status within 10 s";
}

}  // namespace
