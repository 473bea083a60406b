// Kept alone in its file so that a unit test can stand in for it.
#include <windows.h>

#include "link/link.h"

// ws2_32 is loaded wherever wsock32 is (it forwards to it); otherwise it is
// loaded here, at the first connect, and stays for the life of the process.
wsaioctl_fn find_wsaioctl()
{
    HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
    if (!ws2)
        ws2 = LoadLibraryA("ws2_32.dll");
    return ws2 ? (wsaioctl_fn)(void *)GetProcAddress(ws2, "WSAIoctl") : nullptr;
}
