// The two links' slots and how one is judged and filled: no Windows Sockets
// call of its own, so the fuzz build's stand-in link layer shares it.
#include "start/start.h"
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

// The operations first wait for the start-up, which opens both links: until
// it has ended the slots are its own.
int ensure_scale_link()
{
    return library_started() ? ensure_link(&scale_link, SCALE_PORT) : -1;
}

int ensure_display_link()
{
    return library_started() ? ensure_link(&display_link, DISPLAY_PORT) : -1;
}

void open_service_links()
{
    ensure_link(&scale_link, SCALE_PORT);
    ensure_link(&display_link, DISPLAY_PORT);
}
