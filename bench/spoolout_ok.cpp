// Print program for the hand-off pair: leaves ~Ok.tmp at once and exits.
// When the bench is running it also stores, in the shared stamp, the moment
// just before the marker is created, so the bench can time from there to the
// return of BeginPrint.
#include <windows.h>

#include "handoff.h"

int main()
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, HANDOFF_STAMP_NAME);
    HandoffStamp *stamp = nullptr;
    if (mapping)
        stamp = (HandoffStamp *)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof *stamp);

    LARGE_INTEGER before;
    QueryPerformanceCounter(&before);
    // Shared for delete too: the library removes the marker as soon as it sees it.
    HANDLE marker = CreateFileA("c:\\Quelvane\\~Ok.tmp", GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(marker);
    if (stamp)
        InterlockedExchange64(&stamp->marker_qpc, before.QuadPart);
    return 0;
}
