#include <windows.h>

#include "frame/frame.h"

// The start-up runs once, when the host loads us; a FALSE here makes the
// host's LoadLibrary fail. Nothing of ours runs at unload or on thread
// attach and detach: the service links live until the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        return library_start() ? TRUE : FALSE;
    return TRUE;
}
