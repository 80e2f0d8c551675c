#include "src/app/piattaforma/places_list.h"

#include <windows.h>

namespace pelorin {

std::vector<Place> drive_places(const std::vector<MountRoot>&) {
    std::vector<Place> places;
    // An empty card reader answers "not ready" instead of asking the user
    // to insert a disk.
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(root, GetFileExInfoStandard, &data)) {
            continue;  // no drive, no medium or no access
        }
        places.push_back(
            {std::string("Disco ") + static_cast<char>(letter) + ":", std::filesystem::path(root)});
    }
    SetThreadErrorMode(old_mode, nullptr);
    return places;
}

}  // namespace pelorin
