// Speed of the daemon kernel's hot paths: pool blocks, the heap, messages and log writes.

#include "sensor/src/kernel/Kernel.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/heapMalloc.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The areas of the daemon's system build (its system heap and network pools).
alignas(8) uint8_t sysHeap[1212616];
alignas(8) uint8_t tinyArea[86016];
alignas(8) uint8_t regArea[1083392];
alignas(8) uint8_t bigArea[131376];
alignas(8) uint8_t ring[DE_LOG2_RING_SIZE];
alignas(8) uint8_t heapArea[256 * 1024];

// Results go to a volatile sink (keeps the calls without pinning locals in memory).
void* volatile sink;

// The benchmark library calls a benchmark function several times while it settles on an iteration
// count, and once more per argument. The flag lets the first call build the kernel and the later
// ones return at once, so pools are not created twice over the same arrays.
void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The benchmarks' kernel lasts as long as the program.
    static Kernel* const kernel = new Kernel;
    (void)kernel;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    static char folder[] = "/tmp/tarnwick-bench-XXXXXX";
    deLog2SetFolder(mkdtemp(folder) ? folder : "/tmp");
    // Static so that the pointer passed to crashSetFolder stays valid after setUp returns.
    static std::string dumps = std::string(folder) + "/";
    crashSetFolder(dumps.c_str());
    deLog2Start(ring, sizeof ring);
    kiSetServiceThreads(0);
    peInit(8, 7, 13, 1, 0, 1, sysHeap, sizeof sysHeap, 100);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network RegBuf Pool", regArea, sizeof regArea, 5, 1,
                    peMsgTotalSize(2048));
    peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "Network BigBuf Pool", bigArea, sizeof bigArea, 6, 1, 0);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network TinyBuf Pool", tinyArea, sizeof tinyArea, 4, 1,
                    peMsgTotalSize(16));
    // The last three numbers repeat those given to the tiny, reg and big pools above.
    peMemLogicalPoolCreate("Network Buffer Pool", 1, 3, 3, 4, 5, 6);
    peComponentRegister(8, nullptr, PE_TASK_ID_NONE, 3, "BENCH", nullptr);
}

void BM_LogicalPoolAllocFree(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        void* p = kiMemAlloc((uint32_t)state.range(0), 3);
        sink = p;
        kiMemFree(p);
    }
}
// The sizes lie on either side of the payload sizes in setUp: 10 is below 16, 1500 is below 2048,
// and 4000 is above both.
BENCHMARK(BM_LogicalPoolAllocFree)->Arg(10)->Arg(1500)->Arg(4000);

void BM_HeapBestFitOverFragments(benchmark::State& state)
{
    setUp();
    heap_t* h = heapCreate(heapArea, sizeof heapArea);
    std::vector<void*> blocks;
    while (void* p = heapMalloc(h, 100))
        blocks.push_back(p);
    // The odd-numbered blocks stay allocated between the holes, so neighbouring holes cannot
    // merge. A request for 64 bytes then fits a hole left by a 100-byte block.
    for (size_t i = 0; i < blocks.size(); i += 2)
        heapFree(h, blocks[i]); // every other block free: a long free list
    for (auto _ : state) {
        void* p = heapMalloc(h, 64);
        sink = p;
        heapFree(h, p);
    }
}
BENCHMARK(BM_HeapBestFitOverFragments);

void BM_MessageAllocFree(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        void* d = nullptr;
        peMsgHandle_t m = peMsgAlloc(0x200, 16, 8, &d);
        sink = d;
        peMsgFree(m);
    }
}
BENCHMARK(BM_MessageAllocFree);

void BM_LogWriteAndDrain(benchmark::State& state)
{
    setUp();
    int n = 0;
    for (auto _ : state) {
        deLog2Printf(peSysLog(), 1, "benchmark line %d with a little text", n);
        if (++n % 256 == 0)
            deLog2Flush(1);
    }
    deLog2Flush(PE_COMP_ID_NONE);
}
BENCHMARK(BM_LogWriteAndDrain);

} // namespace
