// The load-time start-up, the top of the library: it reaches the print job
// and both service links.
#pragma once

// The start-up itself: removes the print files of an earlier run when this
// is the first process of the station to have the library loaded, starts
// Windows Sockets and opens both service links. false: Windows Sockets did
// not start.
bool library_start();

// Called at load, under the loader lock, so it waits for nothing and loads
// nothing: keeps the library mapped for the life of the process and begins
// library_start on a thread of its own.
void library_attach();

// Every operation's first step: waits until the start-up has ended (at most
// START_WAIT_MS; a call made before its thread has begun runs it itself).
// false: Windows Sockets did not start, or the start-up did not end in time,
// and the call fails. Without library_attach (the static library's own
// tests and bench) there is nothing to wait for.
bool library_started();

enum { START_WAIT_MS = 5000 };  // the start-up's two bounded connects and more
