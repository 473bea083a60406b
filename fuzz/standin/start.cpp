// The start-up without a load: a fuzz target's calls go ahead at once.
#include "start/start.h"

bool library_started()
{
    return true;
}
