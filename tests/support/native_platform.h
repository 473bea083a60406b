// The platform table of a native build (the fuzz targets): one thread, no
// system under it. Its entries are the doubles of support/; a target puts
// the ones it needs in at run time (use_scripted_service, use_memory_files)
// and starts each input from the state it wants.
#pragma once

// The id the table's thread_id gives: 1 unless a target plays another
// thread for a moment.
extern unsigned long native_thread_id;
