// The schedule: the search and the choice over fixed parts of the data, on as many threads as given.
#pragma once

#include "enlzss/EncodeBasics.h"
#include "enlzss/MatchFinder.h"
#include "enlzss/ParseChooser.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lzss_internal {

// The search and the choice of items over fixed parts of the data, on up to one thread per part. Searches
// are handed out from the last part to the first, and the choice, which runs backwards, takes each part
// as soon as its search is done and the choice after it too; a thread chooses when it can and searches
// otherwise. Where the parts meet depends on the size alone, so the container does not depend on the
// threads.
//
// The choice alone runs in order, part after part, and with many threads it would be most of the time.
// So once no search is left to take, a thread chooses a part ahead of its turn, from its highest cut down
// (parse_chooser::cut), on a chooser of its own that counts the costs from the cut; in its turn the
// choice then goes through the positions above the cut alone and takes over the rest (adopt), with the
// same items and bits as if it had gone through them all.
class encode_schedule {
 public:
  encode_schedule(const unsigned char* input, std::uint32_t size, std::uint32_t* table)
      : input_(input), size_(size), table_(table), chooser_(table, data_position(size), data_position(size)) {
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

  // Runs everything on up to `threads` threads, this one included; rethrows what a thread threw
  // (std::bad_alloc).
  parse run(unsigned threads) {
    // More threads than parts would find nothing to do, yet each holds its chains.
    const unsigned helpers = std::min(std::max(threads, 1u), static_cast<unsigned>(count_)) - 1;
    std::vector<std::thread> others;
    try {
      others.reserve(helpers);
      for (unsigned t = 0; t < helpers; ++t) others.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // The threads started do it all.
    } catch (const std::bad_alloc&) {
      // The same.
    }
    work();
    for (std::thread& t : others) t.join();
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

  // What a thread does next.
  enum class task { none, choose, search, choose_ahead };

  void work() {
    // Each thread keeps its chains from part to part: allocating them anew costs more than
    // emptying them.
    std::optional<match_finder> finder;
    std::unique_lock<std::mutex> hold(lock_);
    while (!failure_ && next_choice_ >= 0) {
      int k = -1;
      task what = task::none;
      const int turn = next_choice_;
      if (!choosing_ && searched_[turn] && !ahead_running_[turn]) {
        k = turn;
        what = task::choose;
        choosing_ = true;
        ahead_taken_[turn] = true;  // from here on no other thread starts it
      } else if (next_search_ >= 0) {
        k = next_search_--;
        what = task::search;
      } else {
        // The part nearest its turn that was searched and is not being chosen yet, below the turn's.
        for (int j = turn - 1; j >= 0 && k < 0; --j)
          if (searched_[j] && !ahead_taken_[j]) k = j;
        if (k < 0) {
          changed_.wait(hold);
          continue;
        }
        what = task::choose_ahead;
        ahead_taken_[k] = ahead_running_[k] = true;
      }
      hold.unlock();
      try {
        if (what == task::choose) {
          choose(k);
        } else if (what == task::search) {
          if (finder)
            finder->clear();
          else
            finder.emplace(input_, size_);
          search(k, &*finder);
        } else {
          // The chains are not needed again: their memory goes before the chooser's comes.
          finder.reset();
          choose_ahead(k);
        }
      } catch (...) {
        hold.lock();
        failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      hold.lock();
      if (what == task::choose) {
        choosing_ = false;
        --next_choice_;
      } else if (what == task::search) {
        searched_[k] = true;
      } else {
        ahead_running_[k] = false;
      }
      changed_.notify_all();
    }
  }

  // Part k in its turn: from where the choice stands down to the part's start, or to the cut where
  // another thread chose the rest ahead.
  void choose(int k) {
    if (ahead_[k]) {
      chooser_.choose_from(ahead_[k]->first, runs_[k]);
      chooser_.adopt(*ahead_[k]->second);
      ahead_[k].reset();
    } else {
      chooser_.choose_from(starts_[k], runs_[k]);
    }
  }

  void choose_ahead(int k) {
    const std::uint32_t from = starts_[k], to = starts_[k + 1];
    const std::uint32_t cut = parse_chooser::cut(table_, from, to, runs_[k]);
    if (cut == from) return;  // nothing to choose below a cut
    auto below = std::make_unique<parse_chooser>(table_, data_position(size_), cut);
    below->choose_from(from, runs_[k]);
    ahead_[k].emplace(cut, std::move(below));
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
  bool ahead_taken_[max_parts] = {};    // chosen ahead, or no longer to be
  bool ahead_running_[max_parts] = {};  // being chosen ahead
  // Each part chosen ahead: its cut and the chooser that went down from there.
  std::optional<std::pair<std::uint32_t, std::unique_ptr<parse_chooser>>> ahead_[max_parts];
  std::vector<carried_run> runs_[max_parts];  // each part's, found by its search
  int next_search_;
  int next_choice_;
  bool choosing_ = false;
  std::exception_ptr failure_;
};

}  // namespace lzss_internal
