// hold_lock.exe FOLDER RELEASE - holds FOLDER's lock, as another run holds it
// while it puts its set in place, until the file RELEASE exists. Prints
// "held" once it holds it. The lock is the one os_windows.cpp takes: a named
// mutex of the session named after the folder's volume serial number and
// file index. For .ci/steps/32-windows-replace.sh.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const HANDLE folder = CreateFileW(argv[1], FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    if (folder == INVALID_HANDLE_VALUE || GetFileInformationByHandle(folder, &information) == 0) return 1;
    CloseHandle(folder);
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\quilt-folder-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(information.dwVolumeSerialNumber),
                  static_cast<unsigned long>(information.nFileIndexHigh),
                  static_cast<unsigned long>(information.nFileIndexLow));
    const HANDLE lock = CreateMutexW(nullptr, FALSE, name);
    if (lock == nullptr || WaitForSingleObject(lock, 0) != WAIT_OBJECT_0) return 1;
    std::puts("held");
    std::fflush(stdout);
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    ReleaseMutex(lock);
    CloseHandle(lock);
    return 0;
}
