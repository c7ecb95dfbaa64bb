// Timing helpers of the benchmark programs: wall-clock seconds of one call, and medians.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace banco {

template <class F>
double segundos(F&& f) {
  auto inicio = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

inline double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace banco
