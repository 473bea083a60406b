// Kept alone in its file so that a unit test can link a failing exchange of
// its own in place of this one, to drive the callers' resend loops.
#include "link/link.h"

int link_exchange(link_slot *slot, const void *data, int length, int reply_wanted,
                  void *buffer, unsigned size, unsigned wait_ms)
{
    int sent = link_send(slot, data, length);
    if (sent <= 0)
        return sent;
    if (reply_wanted != 1)
        return 0;
    return link_receive_within(slot, buffer, size, wait_ms);
}
