// The schedule: the search and the choice over fixed parts of the data, on as many threads as given.
#pragma once

#include "enlzss/ContainerWriter.h"
#include "enlzss/EncodeBasics.h"
#include "enlzss/MatchFinder.h"
#include "enlzss/ParseChooser.h"

#include <algorithm>
#include <atomic>
#include <cassert>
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
    // four parts or more: on two threads the choice of both waits for their searches, which the threads
    // end together, and the choice behind the others' searches takes less time than they do. The parts
    // stay where they are whatever the threads, as the container depends on where the passes start.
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
    threads_ = std::min(std::max(threads, 1u), static_cast<unsigned>(count_));
    on_threads(threads_, [this] { work(); });
    if (failure_) std::rethrow_exception(failure_);
    for (int k = 0; k < count_; ++k) all_runs_.insert(all_runs_.end(), runs_[k].begin(), runs_[k].end());
    // The parse's walk in segments from cut to cut, each on a thread as one is free.
    std::vector<std::uint32_t> from{0};
    for (int k = 1; k < count_; ++k)
      if (cuts_[k] > starts_[k]) from.push_back(cuts_[k]);
    from.push_back(chooser_.size());
    segments_.resize(from.size() - 1);
    for_each(segments_.size(), [&](std::size_t s) {
      item_segment& segment = segments_[s];
      segment.position = from[s];
      segment.bytes = 0;
      segment.items = chooser_.settle_range(from[s], from[s + 1], all_runs_, &segment.bytes);
    });
    std::uint64_t items = 0;
    for (const item_segment& segment : segments_) items += segment.items;
    return {chooser_.bits(), static_cast<std::uint32_t>(items)};
  }

  // Writes the container, of `size` bytes as the parse's bits give it, to `out`, which has room for
  // container_slack more: the items in runs of whole groups of 8 from segment to segment, each on a
  // thread as one is free, beginning at a segment's first group that starts in it.
  void write(unsigned char* out, [[maybe_unused]] std::size_t size) {
    write_prologue(input_, chooser_.size(), out);
    const std::size_t count = segments_.size();
    std::vector<std::uint64_t> first_item(count + 1), first_byte(count + 1);  // of each segment
    for (std::size_t s = 0; s < count; ++s) {
      first_item[s + 1] = first_item[s] + segments_[s].items;
      first_byte[s + 1] = first_byte[s] + segments_[s].bytes;
    }
    const std::uint64_t items = first_item[count];
    assert(size == prologue_size + (items + 7) / 8 + first_byte[count]);
    auto group_start = [&](std::size_t s) {  // the first item of the first group that starts in s
      return s == count ? items : std::min((first_item[s] + 7) / 8 * 8, items);
    };
    const unsigned char* data = input_ + header_size;
    for_each(count, [&](std::size_t s) {
      const std::uint64_t first = group_start(s), last = group_start(s + 1);
      if (first >= last) return;
      item_cursor at{s, 0, segments_[s].position};
      std::uint64_t bytes = first_byte[s];
      for (std::uint64_t k = first_item[s]; k < first; ++k) {
        const std::uint32_t count_there = lzss_match_count(table_[segments_[s].position + at.k++]);
        bytes += item_bytes(count_there);
        at.p += count_there == 0 ? 1 : count_there;
      }
      write_items(data, table_, segments_.data(), at, static_cast<std::uint32_t>(last - first),
                  out + prologue_size + first / 8 + bytes, last != items);
    });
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
    for (assignment next; (next = take_task(&hold)).what != task::none;) {
      hold.unlock();
      try {
        carry_out(next, &finder);
      } catch (...) {
        hold.lock();
        failure_ = std::current_exception();
        changed_.notify_all();
        return;
      }
      hold.lock();
      if (next.what == task::choose) {
        choosing_ = false;
        --next_choice_;
      } else if (next.what == task::search) {
        searched_[next.part] = true;
      } else {
        ahead_running_[next.part] = false;
      }
      changed_.notify_all();
    }
  }

  struct assignment {
    task what;
    int part;
  };

  // Under the lock: the choice of the part in its turn where it can go on, else the next search, else
  // the part nearest its turn that was searched and is not being chosen yet, below the turn's; waits
  // while there is none of these. Task none once all is chosen or a thread failed.
  assignment take_task(std::unique_lock<std::mutex>* hold) {
    while (!failure_ && next_choice_ >= 0) {
      const int turn = next_choice_;
      if (!choosing_ && searched_[turn] && !ahead_running_[turn]) {
        choosing_ = true;
        ahead_taken_[turn] = true;  // from here on no other thread starts it
        return {task::choose, turn};
      }
      if (next_search_ >= 0) return {task::search, next_search_--};
      for (int k = turn - 1; k >= 0; --k) {
        if (searched_[k] && !ahead_taken_[k]) {
          ahead_taken_[k] = ahead_running_[k] = true;
          return {task::choose_ahead, k};
        }
      }
      changed_.wait(*hold);
    }
    return {task::none, -1};
  }

  void carry_out(const assignment& next, std::optional<match_finder>* finder) {
    if (next.what == task::choose) {
      choose(next.part);
    } else if (next.what == task::search) {
      if (*finder)
        (*finder)->clear();
      else
        finder->emplace(input_, size_);
      search(next.part, &**finder);
    } else {
      // The chains are not needed again: their memory goes before the chooser's comes.
      finder->reset();
      choose_ahead(next.part);
    }
  }

  // Part k in its turn: from where the choice stands down to the part's start, or to the cut where
  // another thread chose the rest ahead.
  void choose(int k) {
    if (ahead_[k]) {
      cuts_[k] = ahead_[k]->first;
      chooser_.choose_from(ahead_[k]->first, runs_[k]);
      chooser_.adopt(*ahead_[k]->second);
      ahead_[k].reset();
    } else {
      // Where the parse's walk may start a segment, found while the entries hold the longest matches.
      if (k > 0) cuts_[k] = parse_chooser::cut(table_, starts_[k], starts_[k + 1], runs_[k]);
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

  // Runs `task` on `threads` threads, this one included, or on fewer where no more can start.
  template <class Task>
  static void on_threads(unsigned threads, Task task) {
    std::vector<std::thread> others;
    try {
      others.reserve(threads - 1);
      for (unsigned t = 1; t < threads; ++t) others.emplace_back(task);
    } catch (const std::system_error&) {
      // The threads started do it all.
    } catch (const std::bad_alloc&) {
      // The same.
    }
    task();
    for (std::thread& t : others) t.join();
  }

  // Calls `job(i)` for each i below `count`, spread over the schedule's threads; rethrows what one threw.
  template <class Job>
  void for_each(std::size_t count, Job job) {
    std::atomic<std::size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
    on_threads(static_cast<unsigned>(std::min<std::size_t>(threads_, count)), [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        try {
          job(i);
        } catch (...) {
          const std::lock_guard<std::mutex> hold(failed);
          failure = std::current_exception();
        }
      }
    });
    if (failure) std::rethrow_exception(failure);
  }

  void search(int k, match_finder* finder) {
    const std::uint32_t from = input_position(starts_[k]);
    const std::uint32_t to = input_position(starts_[k + 1]);
    finder->search_part(k > 0 ? from : 0, to, table_, &runs_[k]);
  }

  const unsigned char* input_;
  std::uint32_t size_;
  std::uint32_t* table_;
  parse_chooser chooser_;
  std::uint32_t starts_[max_parts + 1] = {};  // data positions
  int count_ = 1;
  std::mutex lock_;
  std::condition_variable changed_;
  unsigned threads_ = 1;
  bool searched_[max_parts] = {};
  std::uint32_t cuts_[max_parts] = {};  // where the parse's walk passes in each part, if above its start
  bool ahead_taken_[max_parts] = {};    // chosen ahead, or no longer to be
  bool ahead_running_[max_parts] = {};  // being chosen ahead
  // Each part chosen ahead: its cut and the chooser that went down from there.
  std::optional<std::pair<std::uint32_t, std::unique_ptr<parse_chooser>>> ahead_[max_parts];
  std::vector<carried_run> runs_[max_parts];  // each part's, found by its search
  int next_search_;
  int next_choice_;
  bool choosing_ = false;
  std::exception_ptr failure_;
  std::vector<carried_run> all_runs_;
  std::vector<item_segment> segments_;  // of the parse's walk, settled
};

}  // namespace lzss_internal
