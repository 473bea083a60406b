#include <windows.h>

#include "start/start.h"

// This runs under the loader lock, where nothing may wait or load: the
// start-up (the print files, Windows Sockets, the two connects) runs on a
// thread of its own, which library_attach only begins, and every operation
// waits for it to end. Nothing of ours runs at unload or on thread attach
// and detach: the library stays loaded, and its links open, until the
// process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        library_attach();
    return TRUE;
}
