// Holds a file open sharing nothing; or, given a line, sharing reading and writing but not
// deletion, as a board does, appending the line when NAME.write appears (then NAME.written).
// Creates NAME.held once it holds it, lets go when NAME.release appears (a minute at most).
//
//   hold_file NAME [LINE]
#include <windows.h>

#include <string>

namespace {

// Whether a name exists.
bool exists(const std::string& name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates an empty file of the name.
void create(const std::string& name)
{
    CloseHandle(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

// hold_file NAME [LINE]: holds NAME until NAME.release appears.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    std::string name = argv[1];
    std::string line = argc == 3 ? std::string(argv[2]) + "\r\n" : std::string();
    DWORD sharing = argc == 3 ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    HANDLE held = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    create(name + ".held");
    bool written = line.empty();
    for (int waited = 0; waited < 1200 && !exists(name + ".release"); ++waited) {
        if (!written && exists(name + ".write")) {
            DWORD done = 0;
            SetFilePointer(held, 0, nullptr, FILE_END);
            WriteFile(held, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
            create(name + ".written");
            written = true;
        }
        Sleep(50);
    }
    CloseHandle(held);
    return 0;
}
