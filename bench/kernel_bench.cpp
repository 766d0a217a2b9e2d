// vesk_kernel_bench: the internal kernels timed directly, one Google Benchmark run.
// Each kernel_bench_*.cpp registers its own rows; this file holds the main program.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
