// Holds a file open for itself, sharing nothing, as a program that keeps the board's log
// to itself does: creates NAME.held once it holds the file, and lets go of it when
// NAME.release appears (after a minute at the latest).
#include <windows.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::string name = argv[1];
    HANDLE held = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(CreateFileA((name + ".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string release = name + ".release";
    for (int waited = 0; waited < 1200 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(50);
    CloseHandle(held);
    return 0;
}
