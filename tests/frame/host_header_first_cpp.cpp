// The header-first host as C++: the same checks through a C++ compiler.
#include "host_header_first.c"
