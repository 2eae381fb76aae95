// Growth of a stave-sized block by 1,024 bytes at a time, the pattern of stave streams.
#include <benchmark/benchmark.h>

#include "platform/memory/global_memory.h"

static void BM_GrowBlock(benchmark::State& state) {
  for (auto _ : state) {
    HGLOBAL h = GlobalAlloc(GHND, 1024);
    for (int i = 0; i < state.range(0); ++i) GlobalReAlloc(h, GlobalSize(h) + 1024, GMEM_MOVEABLE);
    GlobalFree(h);
  }
}
BENCHMARK(BM_GrowBlock)->Arg(16)->Arg(256);
