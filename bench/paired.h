// Two runs timed in turns within one benchmark: ours (timed as the iteration) and another
// program's over the same input (timed with the clock stopped), so that both meet the same
// load on the machine. The counters give each one's mean time in seconds and the median of the
// paired ratios (1.0 means as fast as the other program). between, when given, runs untimed
// after ours and before theirs (to clear what ours left in the input).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double secondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void timePaired(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& theirs,
                       const std::string& oursName, const std::string& theirsName,
                       const std::function<void()>& between = {}) {
  std::vector<double> ratios;
  double a = 0, b = 0;
  for (auto _ : state) {
    const double mine = secondsOf(ours);
    state.PauseTiming();
    if (between) between();
    const double other = secondsOf(theirs);
    state.ResumeTiming();
    ratios.push_back(mine / other);
    a += mine;
    b += other;
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(ratios.size());
  state.counters[oursName + "_seconds"] = a / n;
  state.counters[theirsName + "_seconds"] = b / n;
  state.counters["of_" + theirsName] = ratios[ratios.size() / 2];
}

}  // namespace bench
