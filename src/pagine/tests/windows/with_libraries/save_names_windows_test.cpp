#include <gtest/gtest.h>
#include <windows.h>

#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/pagine/vettorializza.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

// The name a save proposes is the picture's own, accents and all, and
// confirming it names the file beside the picture.
TEST(WindowsSaveNames, TheProposedNameIsThePicturesOwn) {
    const fs::path folder = made_wide_folder(L"salva");
    const fs::path picture = folder / L"caff\u00e8 e latte.png";
    AppState state;
    state.settings.anteprime = false;
    set_document(state, new_document(RgbaImage::filled(2, 2, 9, 9, 9, 255), picture));

    save_as_dialog(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_EQ(state.chooser->name, "caff\u00e8 e latte");
    state.chooser->ext = "jpg";
    ChooserResult r = state.chooser->chooser_result();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Save>(r));
    EXPECT_EQ(std::get<chooser_result::Save>(r).path.native(), folder / L"caff\u00e8 e latte.jpg");

    open_svg_chooser(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_EQ(state.chooser->name, "caff\u00e8 e latte");
}

// The dots of a date belong to the name: "Salva come…" offers to replace
// the picture's own file, never the one named by the date's start.
TEST(WindowsSaveNames, ADottedNameTargetsThePicturesOwnFile) {
    const fs::path folder = made_wide_folder(L"date");
    const fs::path own = folder / L"Vacanze 15.08.2026.png";
    write_wide_file(own, "x");
    write_wide_file(folder / L"Vacanze 15.08.png", "y");
    AppState state;
    state.settings.anteprime = false;
    state.settings.formato = "png";
    set_document(state, new_document(RgbaImage::filled(2, 2, 9, 9, 9, 255), own));

    save_as_dialog(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(state.chooser->chooser_result()));
    ASSERT_TRUE(state.chooser->pending_overwrite);
    EXPECT_EQ(state.chooser->pending_overwrite->native(), own.native());
}

}  // namespace
}  // namespace pelorin
