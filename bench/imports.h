// Redirects calls that this program makes through its import table: every
// slot that imports `name` (from any DLL) is pointed at `hook`, and `*real`
// receives what the slot held. Returns the number of slots redirected.
#pragma once

int redirect_import(const char *name, void *hook, void **real);
