// What the processor offers the scan, asked once, and the one switch over
// the scan's use of it. The block screens and the curvature summary's
// sweep take their AVX2 forms only where avx2InUse() says so; tests turn
// the switch off to run the portable loops every machine runs, on the same
// machine.
#pragma once

struct CpuInfo {
  bool avx2 = false;
};

// Filled on the first call, the same for the rest of the run.
const CpuInfo& cpuInfo();

// Whether the scan may use the processor's AVX2 instructions where it has
// them (on by default).
extern bool scanMayUseAvx2;

// The switch and the processor together.
inline bool avx2InUse() {
  return scanMayUseAvx2 && cpuInfo().avx2;
}
