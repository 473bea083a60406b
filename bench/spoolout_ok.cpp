// Print program for the hand-off pair: leaves ~Ok.tmp at once and exits.
// When the bench is running it also stores, in the shared stamp, the moment
// the marker exists (its CreateFile has returned), so the bench can time from
// there to the return of BeginPrint. The CreateFile itself, some 0.2 ms under
// Wine, is the print program's work and stays out of the measure. The mutex,
// held until the exit, lets the bench start the next hand-off only once this
// program is gone, so that no hand-off shares the wineserver with the end of
// the one before.
#include <windows.h>

#include "handoff.h"

int main()
{
    CreateMutexA(nullptr, TRUE, HANDOFF_RUNNING_NAME);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, HANDOFF_STAMP_NAME);
    HandoffStamp *stamp = nullptr;
    if (mapping)
        stamp = (HandoffStamp *)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof *stamp);

    // Shared for delete too: the library removes the marker as soon as it sees it.
    HANDLE marker = CreateFileA("c:\\Quelvane\\~Ok.tmp", GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER made;
    QueryPerformanceCounter(&made);
    if (marker == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(marker);
    if (stamp)
        InterlockedExchange64(&stamp->marker_qpc, made.QuadPart);
    return 0;
}
