#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "src/base/tests/windows/wide_scratch.h"
#include "src/scrittura/folder_lock.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using std::chrono::milliseconds;

const auto* const scratch = register_wide_scratch();

// A program started while the lock is held, even one that inherits every
// handle it may, keeps none of it: once the holder lets go, the next taker
// has it at once.
TEST(WindowsFolderLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
    const fs::path lock = made_wide_folder(L"avvio") / L".pelorin-blocco";
    std::optional<Result<FolderLock>> holder(lock_folder(lock, milliseconds(0)));
    ASSERT_TRUE(holder->ok()) << holder->error();
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // Suspended: alive, with whatever it inherited, for as long as needed.
    ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &child));
    holder.reset();
    EXPECT_TRUE(lock_folder(lock, milliseconds(0)).ok());
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

// A waiter that opened the lock file before a user renamed it away takes the
// file now at the name once the holder lets go: it never holds a lock that
// a later taker, making a new file there, does not see.
TEST(WindowsFolderLock, AWaiterTakesTheFileAtTheNameNotOneThatLostIt) {
    const fs::path dir = made_wide_folder(L"rinominato");
    const fs::path lock = dir / L".pelorin-blocco";
    std::optional<Result<FolderLock>> holder(lock_folder(lock, milliseconds(0)));
    ASSERT_TRUE(holder->ok()) << holder->error();
    std::optional<Result<FolderLock>> waiter;
    std::thread waiting([&] { waiter.emplace(lock_folder(lock, milliseconds(5000))); });
    std::this_thread::sleep_for(milliseconds(500));  // it has opened the file and waits
    ASSERT_TRUE(MoveFileExW(lock.c_str(), (dir / L"vecchio").c_str(), 0));
    holder.reset();
    waiting.join();
    ASSERT_TRUE(waiter->ok()) << waiter->error();
    EXPECT_FALSE(lock_folder(lock, milliseconds(0)).ok());
    waiter.reset();
    EXPECT_TRUE(lock_folder(lock, milliseconds(0)).ok());
}

}  // namespace
}  // namespace pelorin
