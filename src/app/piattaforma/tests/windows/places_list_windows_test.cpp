#include <gtest/gtest.h>
#include <windows.h>

#include "src/app/piattaforma/places_list.h"

namespace pelorin {
namespace {

// The test run's wine prefix maps C:, D: and Z:, and also A: and B:.
TEST(WindowsPlaces, DriveRootsFromCToZInLetterOrder) {
    for (const wchar_t* floppy : {L"A:\\", L"B:\\"}) {
        ASSERT_NE(GetFileAttributesW(floppy), INVALID_FILE_ATTRIBUTES) << "mapped by the prefix";
    }
    std::vector<Place> places = drive_places();
    std::vector<std::string> labels;
    std::vector<std::wstring> paths;
    for (const Place& p : places) {
        labels.push_back(p.label);
        paths.push_back(p.path.native());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Disco C:", "Disco D:", "Disco Z:"}));
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"C:\\", L"D:\\", L"Z:\\"}));
    EXPECT_EQ(drive_places({{L"/media", true}}).size(), places.size());
}

}  // namespace
}  // namespace pelorin
