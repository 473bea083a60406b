#include <windows.h>

#include "frame/start.h"

// The start-up runs once, when the host loads us; a FALSE here makes the
// host's LoadLibrary fail. Nothing of ours runs at unload or on thread
// attach and detach: the service links live until the process ends.
//
// This runs under the loader lock. WSAStartup of Winsock 1.1 and two
// connects to loopback are safe there: wsock32 is already loaded (we import
// it), and neither starts a thread or loads a DLL that we wait on. Nothing
// more may be added to the start-up: a wait on another thread, a LoadLibrary
// or a COM call here can deadlock the host's loader.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        return library_start() ? TRUE : FALSE;
    return TRUE;
}
