/* A DLL that, loaded into a process, leaves a file beside itself named as
 * it is with ".loaded" added: planted beside the saver under a system DLL's
 * name, it shows whether the saver took it instead of the system's. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    static const char SUFFIX[] = ".loaded";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
    if (length == 0 || length + sizeof SUFFIX > MAX_PATH)
        return TRUE;
    lstrcpyA(path + length, SUFFIX);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return TRUE;
}
