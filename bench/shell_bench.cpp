// The window's per-frame work that is not drawing: an idle frame's steps,
// and the edits a key press makes on a 6000 × 4000 picture.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "src/app/input.h"
#include "src/app/update.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

class NullTextures final : public TextureStore {
public:
    uint64_t create(const std::string&, const RgbaImage&, TextureOptions) override {
        return ++next_;
    }
    void replace(uint64_t, const RgbaImage&) override {}
    void destroy(uint64_t) override {}

private:
    uint64_t next_ = 0;
};

class NullCommands final : public WindowCommands {
public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds) override {}
    void unminimise() override {}
    void focus() override {}
    void request_attention() override {}
    void cancel_close() override {}
    void close() override {}
    float zoom_factor() const override { return 1.0f; }
    void set_zoom_factor(float) override {}
    void set_cursor(Cursor) override {}
};

fs::path scratch() {
    fs::path dir = fs::temp_directory_path() / ("pelorin_shell_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    return dir;
}

void open_big(AppState& state) {
    set_document(state,
                 new_document(RgbaImage::filled(6000, 4000, 90, 120, 150, 255), std::nullopt));
}

// A frame between two ticks with nothing to do: what the program pays for
// every repaint besides drawing.
void BM_IdleFrameSteps(benchmark::State& bench) {
    fs::path dir = scratch();
    NullTextures textures;
    NullCommands commands;
    AppState state;
    state.font_list_slot->fonts.emplace();
    open_big(state);
    sync_textures(state, textures);
    state.next_tick = Clock::now() + std::chrono::hours(1);
    FrameInput input;
    for (auto _ : bench) {
        run_tick(state, Clock::now(), commands, dir);
        handle_close_request(state, false, commands);
        poll_job(state, commands);
        handle_frame_input(state, input, false);
        sync_textures(state, textures);
        slow_polling(state, commands);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_IdleFrameSteps);

// The tick itself: rewriting the instance marker and looking for a request.
void BM_Tick(benchmark::State& bench) {
    fs::path dir = scratch();
    NullCommands commands;
    AppState state;
    for (auto _ : bench) {
        state.next_tick = Clock::now();
        run_tick(state, Clock::now(), commands, dir);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// Delete on a selection of a 6000 × 4000 picture: a full copy for the
// history step and the cleared block.
void BM_DeleteSelectionBigPicture(benchmark::State& bench) {
    scratch();
    AppState state;
    open_big(state);
    state.selection_active = true;
    state.selection = {1000.0f, 1000.0f, 5000.0f, 3000.0f};
    InputEvent del;
    del.key = Key::Delete;
    for (auto _ : bench) {
        handle_events(state, {del}, false);
        state.document->undo.clear();  // keep memory flat between runs
    }
}
BENCHMARK(BM_DeleteSelectionBigPicture)->Unit(benchmark::kMillisecond);

// Zoom keys: state changes only.
void BM_ZoomKeys(benchmark::State& bench) {
    AppState state;
    InputEvent plus, minus;
    plus.key = Key::Plus;
    minus.key = Key::Minus;
    std::vector<InputEvent> events = {plus, plus, minus, minus};
    for (auto _ : bench) {
        handle_events(state, events, false);
        benchmark::DoNotOptimize(state.zoom);
    }
}
BENCHMARK(BM_ZoomKeys);

}  // namespace
}  // namespace pelorin

BENCHMARK_MAIN();
