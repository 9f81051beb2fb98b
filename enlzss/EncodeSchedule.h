// The schedule: the search and the choice over fixed parts of the data, on up to two threads.
#pragma once

#include "enlzss/EncodeBasics.h"
#include "enlzss/MatchFinder.h"
#include "enlzss/ParseChooser.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace lzss_internal {

// The search and the choice of items over fixed parts of the data, on up to two threads. Searches are
// handed out from the last part to the first, and the choice, which runs backwards, takes each part as
// soon as its search is done and the choice after it too; a thread chooses when it can and searches
// otherwise. Where the parts meet depends on the size alone, so the container does not
// depend on the threads.
class encode_schedule {
 public:
  encode_schedule(const unsigned char* input, std::uint32_t size, std::uint32_t* table)
      : input_(input), size_(size), table_(table), chooser_(table, data_position(size)) {
    const std::uint32_t n = data_position(size);
    const std::uint32_t count =
        n >= lzss_split_min_data ? std::clamp<std::uint32_t>(n / part_data, 2, max_parts) : 1;
    // The last two parts searched, the first two, are a quarter of the others' size where there are
    // four parts or more: the choice of both waits for their searches, which the two threads end
    // together, and the choice behind the others' searches takes less time than they do.
    const std::uint32_t short_parts = count >= 4 ? 2 : 0;
    const std::uint64_t quarters = 4 * std::uint64_t{count} - 3 * short_parts;
    std::uint64_t before = 0;  // quarters before part k
    for (std::uint32_t k = 0; k < count; ++k) {
      starts_[k] = static_cast<std::uint32_t>(n * before / quarters);
      before += k < short_parts ? 1 : 4;
    }
    starts_[count] = n;
    count_ = static_cast<int>(count);
    next_search_ = count_ - 1;
    next_choice_ = count_ - 1;
  }

  // What the parse came to: its bits, and how many items it has, which the table's first entries hold.
  struct parse {
    std::uint64_t bits;
    std::uint32_t items;
  };

  // Runs everything; rethrows what a thread threw (std::bad_alloc).
  parse run() {
    std::thread other;
    if (count_ > 1 && std::thread::hardware_concurrency() != 1) {
      try {
        other = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        // One thread does it all.
      }
    }
    work();
    if (other.joinable()) other.join();
    if (failure_) std::rethrow_exception(failure_);
    std::vector<carried_run> all_runs;
    for (int k = 0; k < count_; ++k) all_runs.insert(all_runs.end(), runs_[k].begin(), runs_[k].end());
    const std::uint32_t items = chooser_.settle(all_runs);
    return {chooser_.bits(), items};
  }

 private:
  static constexpr std::uint32_t part_data = std::uint32_t{1} << 20;
  // The data is under 16 MiB, so parts of 1 MiB are never more than 16.
  static constexpr int max_parts = 16;
  static_assert(lzss_encode_max_data / part_data < max_parts);

  void work() {
    // Each thread keeps its chains from part to part: allocating them anew costs more than
    // emptying them.
    std::optional<match_finder> finder;
    std::unique_lock<std::mutex> hold(lock_);
    while (!failure_ && next_choice_ >= 0) {
      int k = -1;
      bool choose = false;
      if (!choosing_ && searched_[next_choice_]) {
        k = next_choice_;
        choose = choosing_ = true;
      } else if (next_search_ >= 0) {
        k = next_search_--;
      } else {
        changed_.wait(hold);
        continue;
      }
      hold.unlock();
      try {
        if (choose) {
          chooser_.choose_from(starts_[k], runs_[k]);
        } else {
          if (finder)
            finder->clear();
          else
            finder.emplace(input_, size_);
          search(k, &*finder);
        }
      } catch (...) {
        hold.lock();
        failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      hold.lock();
      if (choose) {
        choosing_ = false;
        --next_choice_;
      } else {
        searched_[k] = true;
      }
      changed_.notify_all();
    }
  }

  void search(int k, match_finder* finder) {
    const std::uint32_t from = input_position(starts_[k]);
    const std::uint32_t to = input_position(starts_[k + 1]);
    if (k > 0) finder->link_window(from - window, from);
    finder->find(k > 0 ? from : 0, to, table_, &runs_[k]);
  }

  const unsigned char* input_;
  std::uint32_t size_;
  std::uint32_t* table_;
  parse_chooser chooser_;
  std::uint32_t starts_[max_parts + 1] = {};  // data positions
  int count_ = 1;
  std::mutex lock_;
  std::condition_variable changed_;
  bool searched_[max_parts] = {};
  std::vector<carried_run> runs_[max_parts];  // each part's, found by its search
  int next_search_;
  int next_choice_;
  bool choosing_ = false;
  std::exception_ptr failure_;
};

}  // namespace lzss_internal
