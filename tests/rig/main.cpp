#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <new>

#include <gtest/gtest.h>

#if UINTPTR_MAX > 0xFFFFFFFFu
// On x64 the tests' buffers lie above 4 GB, so that a pointer narrowed to 32
// bits anywhere in the library fails a test. Wine places heap, stacks and
// VirtualAlloc memory below 4 GB; once every free range below it is reserved,
// a new heap and a new thread's stack can only go higher. The tests run on
// such a thread and every operator new takes from such a heap.
namespace {

const uintptr_t FOUR_GB = (uintptr_t)1 << 32;
HANDLE high_heap;

void reserve_below_4gb()
{
    MEMORY_BASIC_INFORMATION m;
    for (uintptr_t at = 0x10000; at < FOUR_GB; at = (uintptr_t)m.BaseAddress + m.RegionSize) {
        if (!VirtualQuery((void *)at, &m, sizeof m))
            break;
        if (m.State != MEM_FREE)
            continue;
        // A reservation starts on the 64 KiB allocation granularity; the
        // sliver before it can hold no allocation either.
        uintptr_t start = ((uintptr_t)m.BaseAddress + 0xFFFF) & ~(uintptr_t)0xFFFF;
        uintptr_t end = (uintptr_t)m.BaseAddress + m.RegionSize;
        if (end > FOUR_GB)
            end = FOUR_GB;
        if (start < end)
            VirtualAlloc((void *)start, end - start, MEM_RESERVE, PAGE_NOACCESS);
    }
}

struct Run {
    int argc;
    char **argv;
    int status;
};

DWORD WINAPI run_tests(void *p)
{
    Run *run = (Run *)p;
    char probe;
    void *heap_probe = operator new(16);
    if ((uintptr_t)&probe < FOUR_GB || (uintptr_t)heap_probe < FOUR_GB)
        printf("rig: test buffers could not be placed above 4 GB here\n");
    operator delete(heap_probe);
    run->status = RUN_ALL_TESTS();
    return 0;
}

}  // namespace

void *operator new(size_t size)
{
    void *p = high_heap ? HeapAlloc(high_heap, 0, size ? size : 1) : malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void operator delete(void *p) noexcept
{
    if (!p)
        return;
    if (high_heap && HeapValidate(high_heap, 0, p))
        HeapFree(high_heap, 0, p);
    else
        free(p);
}

void *operator new[](size_t size) { return operator new(size); }
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, size_t) noexcept { operator delete(p); }
void operator delete[](void *p, size_t) noexcept { operator delete(p); }
#endif

int main(int argc, char **argv)
{
    // Under Wine a crash loses whatever sits in a stdio buffer.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
#if UINTPTR_MAX > 0xFFFFFFFFu
    reserve_below_4gb();
    high_heap = HeapCreate(0, 0, 0);
    Run run = {argc, argv, 1};
    HANDLE thread = CreateThread(nullptr, 8 << 20, run_tests, &run, 0, nullptr);
    if (!thread)
        return RUN_ALL_TESTS();
    WaitForSingleObject(thread, INFINITE);
    return run.status;
#else
    return RUN_ALL_TESTS();
#endif
}
