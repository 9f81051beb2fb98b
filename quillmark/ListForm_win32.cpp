// TListForm: layout, the list's reading thread, and the rows filled in as entries are checked.
#include "quillmark/ListForm_win32.h"

#include <atomic>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/Exceptions.h"
#include "base/FileIO.h"
#include "base/FullStop.h"
#include "base/KernelHandle_win32.h"
#include "base/LongPath_win32.h"
#include "base/PathName.h"
#include "crc32/crc32.h"
#include "quillmark/CheckReader_win32.h"
#include "quillmark/ExpectedCRC.h"
#include "win32/Application_win32.h"
#include "win32/MessageWait_win32.h"

TListForm* ListForm = nullptr;

namespace {

// Designed at 96 DPI; the window can be resized from there.
constexpr int kMargin = 8;
constexpr int kBarHeight = 17;
constexpr int kStatusHeight = 15;

// What the reading thread found for one entry.
struct TOutcome {
  TEntryResult Result = TEntryResult::NotChecked;
  std::uint32_t CRC = 0;
  std::wstring Reason;
};

// What the reading thread shares with the window's. The thread writes the list, then sets Ready;
// it writes each outcome, then counts it in Done. The window reads only what those two publish.
struct TListRun {
  std::wstring Folder;
  std::wstring ListPath;
  TVerifyList List;
  std::wstring ReadError;
  std::vector<TOutcome> Outcomes;
  std::int64_t TotalBytes = 0;
  std::atomic<bool> Ready{false};
  std::atomic<std::size_t> Done{0};
  // Bytes of the entries done, and of the one being read as far as its last report.
  std::atomic<std::int64_t> BytesDone{0};
  std::int64_t FileBase = 0;
  std::int64_t FileSize = 0;
};

// The run whose thread reads now; the progress callback takes the percent alone, so it finds the
// run here. One list is checked at a time.
TListRun* running = nullptr;

void ListProgress(std::int32_t Value) {
  TListRun* run = running;
  if (run && Value >= 0) {
    const std::int64_t inFile = run->FileSize * std::min<std::int32_t>(Value, 100) / 100;
    run->BytesDone.store(run->FileBase + inFile);
  }
  // The window looks at the bytes once a frame and needs no wake: an event set per report is a
  // call into the system per file, a tenth of the time a small file takes. The reader is handed
  // a report only to end the pass once a stop is asked for.
  if (TCheckReader* reader = TCheckReader::Running(); reader && reader->StopAsked()) reader->Report(Value);
}

std::wstring Folded(std::wstring Name) {
  if (!Name.empty()) CharUpperBuffW(Name.data(), static_cast<DWORD>(Name.size()));
  return Name;
}

// The sizes of the entries' files, for a bar over the bytes of the whole list; one that cannot be
// had counts 0. Each folder is listed once: asking for the files one by one would cost a lookup
// per file, as much as opening it, where thousands of small files are checked.
std::vector<std::int64_t> EntrySizes(const std::wstring& Folder, const std::vector<TListEntry>& Entries) {
  std::map<std::wstring, std::map<std::wstring, std::int64_t>> folders;
  std::vector<std::int64_t> sizes(Entries.size(), 0);
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    if (!Entries[i].Path) continue;
    const std::wstring& path = *Entries[i].Path;
    const std::size_t slash = path.find_last_of(L'\\');
    const std::wstring sub = slash == std::wstring::npos ? std::wstring() : Folded(path.substr(0, slash + 1));
    auto listed = folders.find(sub);
    if (listed == folders.end()) {
      listed = folders.emplace(sub, std::map<std::wstring, std::int64_t>()).first;
      WIN32_FIND_DATAW found;
      // The long-path form, as the files themselves are opened: a folder past 260 characters is
      // listed too.
      const TFindHandle find(FindFirstFileExW(SystemPath(Folder + sub + L"*").c_str(), FindExInfoBasic,
                                              &found, FindExSearchNameMatch, nullptr,
                                              FIND_FIRST_EX_LARGE_FETCH));
      if (find) {
        do {
          if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            listed->second[Folded(found.cFileName)] =
                static_cast<std::int64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
        } while (FindNextFileW(find.Get(), &found));
      }
    }
    const auto size =
        listed->second.find(Folded(slash == std::wstring::npos ? path : path.substr(slash + 1)));
    if (size != listed->second.end()) sizes[i] = size->second;
  }
  return sizes;
}

// On the reading thread: the whole list, entry after entry.
void CheckList(TListRun& Run) {
  try {
    const std::optional<std::string> bytes = ReadWholeFile(Run.ListPath, kMaxListBytes);
    if (!bytes)
      Run.List.Problem = TListProblem::TooLarge;
    else
      Run.List = ReadVerifyList(*bytes);
  } catch (const EInOutError& e) {
    if (TCheckReader::Running()->StopAsked()) throw;
    Run.ReadError = ExceptionBoxText(e.Message());
  }
  Run.Outcomes.resize(Run.List.Entries.size());
  const std::vector<std::int64_t> sizes = EntrySizes(Run.Folder, Run.List.Entries);
  for (const std::int64_t size : sizes) Run.TotalBytes += size;
  Run.Ready.store(true);
  for (std::size_t i = 0; i < Run.List.Entries.size(); ++i) {
    const TListEntry& entry = Run.List.Entries[i];
    TOutcome& outcome = Run.Outcomes[i];
    Run.FileBase = Run.BytesDone.load();
    Run.FileSize = sizes[i];
    // Also where a stop is seen between files: an empty file reports nothing.
    ListProgress(0);
    if (!entry.Path) {
      outcome.Result = TEntryResult::Outside;
    } else {
      try {
        // An empty file is 00000000 here: a list can expect it.
        // A file of one block has nothing to report between its start and its end, which are
        // reported here; each report asks the system for the position, a call per small file.
        outcome.CRC = FileCRC32(Run.Folder + *entry.Path, sizes[i] > ReadBlockSize ? ListProgress : nullptr);
        outcome.Result = outcome.CRC == entry.Expected ? TEntryResult::OK : TEntryResult::Bad;
      } catch (const EInOutError& e) {
        if (TCheckReader::Running()->StopAsked() && e.ErrorCode == ERROR_OPERATION_ABORTED) throw;
        outcome.Result = IsMissingCode(e.ErrorCode) ? TEntryResult::Missing : TEntryResult::Unreadable;
        outcome.Reason = ExceptionBoxText(e.Message());
      } catch (const EOutOfMemory& e) {
        outcome.Result = TEntryResult::Unreadable;
        outcome.Reason = ExceptionBoxText(e.Message());
      }
    }
    Run.BytesDone.store(Run.FileBase + sizes[i]);
    Run.Done.store(i + 1);
  }
}

}  // namespace

TListForm::TListForm() : TForm(L"TListForm", L"Quillmark", {240, 140, 560, 380}) {
  ListView1 = Own(std::make_unique<TListView>(
      this, TBounds{kMargin, kMargin, 520, 280},
      TListViewOptions{{{L"File", 230}, {L"Expected", 70}, {L"CRC32", 70}, {L"Result", 140}}}));
  ProgressList = Own(
      std::make_unique<TProgressBar>(this, TBounds{kMargin, 296, 520, kBarHeight},
                                     TProgressBarOptions{.Smooth = true, .Min = 0, .Max = kProgressSteps}));
  StatusText = Own(std::make_unique<TLabel>(this, TBounds{kMargin, 320, 520, kStatusHeight}, L""));
  ProgressList->Show();
  ActiveControl = ListView1;
  KeyPreview = true;
  OnKeyDown = [this](TObject* Sender, WORD& Key) { FormKeyDown(Sender, Key); };
  Layout();
}

void TListForm::Layout() {
  RECT client;
  GetClientRect(Handle(), &client);
  const int margin = Scale(kMargin);
  const int width = std::max<int>(0, client.right - 2 * margin);
  const int statusTop = client.bottom - margin - Scale(kStatusHeight);
  const int barTop = statusTop - Scale(6) - Scale(kBarHeight);
  const int listHeight = std::max<int>(0, barTop - Scale(6) - margin);
  SetWindowPos(ListView1->Handle(), nullptr, margin, margin, width, listHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(ProgressList->Handle(), nullptr, margin, barTop, width, Scale(kBarHeight),
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(StatusText->Handle(), nullptr, margin, statusTop, width, Scale(kStatusHeight),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void TListForm::ApplyDpi() {
  TForm::ApplyDpi();
  Layout();
}

void TListForm::FormKeyDown(TObject*, WORD& Key) {
  if (Key == VK_ESCAPE && reader_) {
    reader_->Stop();
    Key = 0;
  }
}

void TListForm::ShowEnd(const std::wstring& Text) {
  StatusText->SetText(Text);
  Application->SetTitle(Text);
}

void TListForm::VerifyList(const std::wstring& ListPath) {
  if (ListPath.empty()) {
    ListView1->Clear();
    results_.clear();
    ShowEnd(L"/verify: no list named");
    return;
  }
  TListRun run;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(ListPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  if (full.empty()) full = ListPath;
  const std::size_t nameStart = WindowsNameStart(full);
  const std::wstring listName = full.substr(nameStart);
  run.Folder = full.substr(0, nameStart);
  run.ListPath = full;
  ListView1->Clear();
  ProgressList->SetPosition(0);
  results_.clear();
  Application->SetTitle(L"Verifying");
  StatusText->SetText(L"Verifying " + listName);

  std::size_t shownRows = 0;
  bool rowsAdded = false;
  int shownStep = -1;
  const auto showProgress = [&] {
    if (!rowsAdded && run.Ready.load()) {
      std::vector<std::vector<std::wstring>> rows;
      rows.reserve(run.List.Entries.size());
      for (const TListEntry& entry : run.List.Entries) rows.push_back({entry.Name, CRCText(entry.Expected)});
      ListView1->AddRows(rows);
      rowsAdded = true;
    }
    if (!rowsAdded) return;
    const std::size_t done = run.Done.load();
    const bool changed = shownRows < done;
    if (changed) ListView1->BeginUpdate();
    for (; shownRows < done; ++shownRows) {
      const TOutcome& outcome = run.Outcomes[shownRows];
      const bool read = outcome.Result == TEntryResult::OK || outcome.Result == TEntryResult::Bad;
      ListView1->SetCell(shownRows, colCRC32, read ? CRCText(outcome.CRC) : std::wstring());
      ListView1->SetCell(shownRows, colResult, ResultText(outcome.Result, outcome.Reason));
      ListView1->SetEmphasis(shownRows, outcome.Result != TEntryResult::OK);
    }
    if (changed) {
      ListView1->EnsureVisible(done - 1);
      ListView1->EndUpdate();
    }
    const int step =
        run.TotalBytes > 0
            ? static_cast<int>(std::min<std::int64_t>(run.BytesDone.load(), run.TotalBytes) * kProgressSteps /
                               run.TotalBytes)
            : (run.Outcomes.empty() ? 0 : static_cast<int>(done * kProgressSteps / run.Outcomes.size()));
    if (step != shownStep) ProgressList->SetPosition(shownStep = step);
  };

  std::wstring failure;
  {
    running = &run;
    TCheckReader reader([&run] {
      CheckList(run);
      return std::uint32_t{0};
    });
    reader_ = &reader;
    // The rows and the bar follow at most once a frame, however many small files a second pass.
    constexpr DWORD kFrameMs = 30;
    WaitPumpingMessages(
        reader.Finished(), [] { Application->ProcessMessages(); }, nullptr,
        [&]() -> TNextWait {
          // Closing the window asks the application to end: the check ends first, at once.
          if (Application->Terminated()) reader.Stop();
          if (reader.StopAsked()) {
            reader.Stop();
            return {.WithWake = false, .TimeoutMs = TCheckReader::kCancelRetryMs};
          }
          showProgress();
          return {.WithWake = false, .TimeoutMs = kFrameMs};
        });
    try {
      reader.Result();
    } catch (const Exception& e) {
      failure = ExceptionBoxText(e.Message());
    } catch (const std::bad_alloc&) {
      failure = ExceptionBoxText(EOutOfMemory().Message());
    }
    reader_ = nullptr;
    running = nullptr;
  }
  showProgress();
  if (!run.ReadError.empty() || !failure.empty()) {
    results_.clear();
    ShowEnd(listName + L": " + (failure.empty() ? run.ReadError : failure));
    return;
  }
  if (run.List.Problem != TListProblem::None) {
    ShowEnd(ListProblemText(listName, run.List.Problem));
    return;
  }
  results_.assign(run.Outcomes.size(), TEntryResult::NotChecked);
  const std::size_t done = run.Done.load();
  for (std::size_t i = 0; i < done; ++i) results_[i] = run.Outcomes[i].Result;
  for (std::size_t i = done; i < results_.size(); ++i) {
    ListView1->SetCell(i, colResult, ResultText(TEntryResult::NotChecked));
    ListView1->SetEmphasis(i, true);
  }
  ShowEnd(ListSummary(listName, results_));
}

LRESULT TListForm::WndProc(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_SIZE:
      TForm::WndProc(Message, WParam, LParam);
      Layout();
      return 0;
    case WM_NOTIFY:
      // Only the list view's own notifications, sent from this thread: the pointer in one that
      // another program sends or posts would point nowhere in this process.
      if (InSendMessageEx(nullptr) == ISMEX_NOSEND && LParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(LParam);
        LRESULT result = 0;
        if (header->hwndFrom == ListView1->Handle() && ListView1->Notify(*header, result)) return result;
      }
      return 0;
    default:
      break;
  }
  return TForm::WndProc(Message, WParam, LParam);
}
