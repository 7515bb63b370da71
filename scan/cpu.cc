// The processor probe: one CpuInfo filled once from what the compiler's
// runtime tells of the processor. A build for another processor family
// has no AVX2 forms and reports none.
#include "scan/cpu.h"

bool scanMayUseAvx2 = true;

namespace {

CpuInfo probe() {
  CpuInfo info;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  info.avx2 = __builtin_cpu_supports("avx2");
#endif
  return info;
}

}  // namespace

const CpuInfo& cpuInfo() {
  static const CpuInfo info = probe();
  return info;
}
