// A console reporter that also keeps each benchmark's best repetition for a comparison table.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

// Google Benchmark's console table shows the summary of the repetitions (mean, median, spread);
// the programs' own tables compare best repetitions, as the fastest round is the one least
// disturbed by the rest of the machine.
class TBestRunReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so that saved output stays plain text.
  TBestRunReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  struct TBest {
    double Seconds = 0;                // per iteration, wall clock
    benchmark::UserCounters Counters;  // of that repetition
  };

  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& run : Runs) {
      if (run.run_type == Run::RT_Aggregate || run.error_occurred || run.iterations <= 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [it, added] = FBest.try_emplace(run.run_name.function_name, TBest{seconds, run.counters});
      if (!added && seconds < it->second.Seconds) it->second = TBest{seconds, run.counters};
    }
    // The library hands over the single runs and their summary in separate calls; the summary is
    // what the console shows, and single runs only where nothing summarises them, or where they failed.
    std::vector<Run> shown;
    for (const Run& run : Runs)
      if (run.run_type == Run::RT_Aggregate || run.error_occurred || run.repetitions <= 1)
        shown.push_back(run);
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // The best repetition of the named benchmark, or null when none ran without error.
  const TBest* Best(const std::string& Name) const {
    const auto it = FBest.find(Name);
    return it == FBest.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, TBest> FBest;
};
