// The load-time start-up, the top of the library: it reaches the print job
// and both service links.
#pragma once

// Removes the print files of an earlier run, starts Windows Sockets and
// opens both service links. false refuses the load.
bool library_start();
