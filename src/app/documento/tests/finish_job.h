#pragma once

// Shared by the tests that run a background job to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/app/documento/jobs.h"

namespace pelorin {

// Polls the running job until it has answered; a job still silent after a
// minute fails the test instead of hanging it.
inline void finish_job(AppState& state) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (poll_running_job(state)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "job never answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace pelorin
