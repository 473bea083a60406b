// The two links' slots and how one is judged and filled: no Windows Sockets
// call of its own, so the fuzz build's stand-in link layer shares it.
#include "link/link.h"

link_slot scale_link;
link_slot display_link;

static const char SERVICE_HOST[] = "127.0.0.1";

bool link_slot_valid(uintptr_t handle)
{
    return handle != 0 && handle != LINK_NO_SOCKET;
}

static int ensure_link(link_slot *slot, int port)
{
    if (link_slot_valid(*slot))
        return 1;
    if (!link_open(slot, SERVICE_HOST, port) || !link_slot_valid(*slot))
        return -1;
    return 1;
}

int ensure_scale_link()
{
    return ensure_link(&scale_link, SCALE_PORT);
}

int ensure_display_link()
{
    return ensure_link(&display_link, DISPLAY_PORT);
}
