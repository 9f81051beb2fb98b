// Starts a program with CreateProcessW, its output sent to a file and its working folder set.
#include "tests/delzss/Spawn.h"
#include "base/KernelHandle_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The quoting that the C run time's argument splitter undoes: backslashes double only before a quote.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows whether they double: one before a
    // quote becomes 2 * 1 + 1 = 3, the last escaping the quote, while one before a letter stays
    // single.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes double as well, since the closing quote follows them: a single one would
  // escape it and run this argument into the next.
  out.append(2 * backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

spawn_result spawn_and_wait(const std::filesystem::path& program,
                            const std::vector<std::filesystem::path>& args,
                            const std::filesystem::path& working_dir,
                            const std::filesystem::path& stdout_file, std::chrono::seconds limit) {
  std::wstring command = quoted(program.wstring());
  for (const auto& a : args) command += L" " + quoted(a.wstring());

  // TRUE makes the file's handle inheritable; without it the child could not write to it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  TFileHandle out(CreateFileW(stdout_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return {false, 0};
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out.Get();
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may modify the command line in place, hence the writable buffer.
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      working_dir.c_str(), &si, &pi))
    return {false, 0};
  const TProcessHandle process(pi.hProcess);
  const TProcessHandle thread(pi.hThread);
  if (WaitForSingleObject(process.Get(), static_cast<DWORD>(limit.count()) * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 1);
    // TerminateProcess returns before the process is gone, so this waits up to 10 s for its end.
    WaitForSingleObject(process.Get(), 10000);
    ADD_FAILURE() << program << " was still running after " << limit.count() << " s, and was killed";
    return {false, 0};
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.Get(), &code)) return {false, 0};
  // An exit code of 0xFFFFFFFF turns into -1 here, matching exit_status_minus_one.
  return {true, static_cast<int>(code)};
}
