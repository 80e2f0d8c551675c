// Ctrl+A, Ctrl+C on a 16383 × 16383 picture with the X11 clipboard: how long
// the main thread stops, the peak memory once the copy is made, how soon the
// clipboard offers the picture, and the peak until xclip (the peer, reading
// the clipboard as a paste into another program would) has the PNG. Run
// under a display: `xvfb-run -a build/bench/clipboard_bench`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/peak_memory.h"
#include "bench/peers.h"
#include "src/app/documento/app_state.h"
#include "src/app/documento/paste.h"

namespace pelorin {
namespace {

constexpr uint32_t SIDE = 16383;

void BM_SelectAllCopyBigPicture(benchmark::State& bench) {
    if (std::getenv("DISPLAY") == nullptr) {
        bench.SkipWithError("no display: run under xvfb-run");
        return;
    }
    if (!bench_peers::have("xclip")) {
        bench.SkipWithError("xclip is not installed");
        return;
    }
    AppState state;
    state.clipboard = make_system_clipboard();
    set_document(state,
                 new_document(RgbaImage::filled(SIDE, SIDE, 90, 120, 150, 255), std::nullopt));
    double before = bench::status_kib("VmRSS") / 1024.0;
    bench::reset_peak_rss();
    double stall_ms = 0, offered_ms = 0, paste_ms = 0, copied_peak = 0;
    for (auto _ : bench) {
        state.selection_active = true;  // Ctrl+A
        state.selection = {0.0f, 0.0f, float(SIDE), float(SIDE)};
        auto t0 = std::chrono::steady_clock::now();
        copy_or_cut(state, false);
        auto t1 = std::chrono::steady_clock::now();
        copied_peak = bench::peak_rss_mib();
        // Until the clipboard offers the picture, then one read of it.
        int rc = std::system(
            "for i in $(seq 1 3000); do xclip -selection clipboard -t TARGETS -o 2>/dev/null | "
            "grep -q image/png && exit 0; sleep 0.1; done; exit 1");
        auto t2 = std::chrono::steady_clock::now();
        rc = rc != 0 ? rc : std::system("xclip -selection clipboard -t image/png -o > /dev/null");
        auto t3 = std::chrono::steady_clock::now();
        if (rc != 0) {
            bench.SkipWithError("xclip could not read the clipboard");
            return;
        }
        stall_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        offered_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
        paste_ms = std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    bench.counters["main_thread_stall_ms"] = stall_ms;
    bench.counters["offered_after_ms"] = offered_ms;
    bench.counters["xclip_read_ms"] = paste_ms;
    bench.counters["picture_MiB"] = before;
    bench.counters["peak_after_copy_MiB"] = copied_peak;
    bench.counters["peak_MiB"] = bench::peak_rss_mib();
    bench.counters["peak_over_picture"] = bench::peak_rss_mib() / before;
}
BENCHMARK(BM_SelectAllCopyBigPicture)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pelorin

BENCHMARK_MAIN();
