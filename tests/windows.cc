#include "tests/windows.h"

#include "repair/repair.h"

Window fromSteps(std::int32_t first, std::initializer_list<std::int32_t> steps) {
  Window window{first};
  for (std::int32_t step : steps) window.push_back(window.back() + step);
  return window;
}

Window pair(std::int32_t first, std::int32_t into, std::int32_t inside, std::int32_t out) {
  return fromSteps(first, {into, inside, out, 0, 0, 0, 0});
}

Window RunWindows::line(std::int32_t atF, std::int32_t step) const {
  Window w;
  for (std::int32_t k = -3; k <= last(); ++k) w.push_back(atF + step * k);
  return w;
}

Window RunWindows::lowered(Window w) const {
  for (std::uint32_t k = 0; k < run_; ++k) w[3 + k] -= kDropOffset;
  return w;
}

Window RunWindows::withEnds(Window w, std::int32_t u) {
  w.front() += u - u / 2;
  w.back() += u / 2;
  return w;
}

Window RunWindows::bentAt(std::int32_t at, std::int32_t c) const {
  Window w;
  for (std::int32_t k = -3; k <= last(); ++k) w.push_back(k <= at ? level_ : level_ + c * (k - at));
  return w;
}
