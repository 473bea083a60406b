/* A second host process of the station: loads the DLL named by its argument
 * and calls ShowOrHideForm(1), which waits for the DLL's start-up to end.
 * The exit status is that call's result, or 1 when the DLL cannot be used. */
#include <windows.h>

typedef int(__cdecl *show_or_hide_form_fn)(int);

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll)
        return 1;
    show_or_hide_form_fn show = (show_or_hide_form_fn)(void *)GetProcAddress(dll, "ShowOrHideForm");
    return show ? show(1) : 1;
}
