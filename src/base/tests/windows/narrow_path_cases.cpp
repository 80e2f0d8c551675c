// Compiled by narrow_path_guard.sh with the guard forced in, once per CASE:
// case 0 holds the forms that must build, every other case one form that
// must not.
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

fs::path made(const std::string& text, std::string_view view, const char* c_text, fs::path p) {
#if CASE == 0
    (void)text, (void)view, (void)c_text;
    p /= L"wide";
    p /= u8"caff\u00e8";
    p += L".png";
    return fs::u8path(p.string()) / fs::path(std::wstring(L"x"));
#elif CASE == 1
    (void)view, (void)c_text;
    return fs::path(text);
#elif CASE == 2
    (void)text, (void)c_text;
    fs::path q = view;
    return p / q;
#elif CASE == 3
    (void)text, (void)view, (void)c_text;
    return p / "x";
#elif CASE == 4
    (void)text, (void)view;
    p = c_text;
    return p;
#elif CASE == 5
    (void)text, (void)view, (void)c_text;
    p += '.';
    return p;
#elif CASE == 6
    (void)view, (void)c_text;
    return fs::path(text.begin(), text.end());
#elif CASE == 7
    (void)text, (void)view, (void)c_text;
    return fs::path(p.string());
#elif CASE == 8
    (void)text, (void)view, (void)c_text;
    return p == "x" ? p : p.replace_extension(".png");
#endif
}
