/*
 * Turns the argument list into a CommandLine: --version or --versione ends parsing at once,
 * --da-nodaria marks a start from a sibling, other long options are dropped, and each plain
 * argument replaces the image path.
 */
#include "src/app/piattaforma/command_line.h"

#include "src/base/version.h"

namespace pelorin {

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    for (const std::string& a : args) {
        // Settings read before it stay: {"a.png", "--version"} still has image_path "a.png".
        if (a == "--version" || a == "--versione") {
            cl.version_asked = true;
            return cl;
        }
        if (a == "--da-nodaria") {
            cl.start.from_sibling = true;
        } else if (a.size() >= 2 && a.compare(0, 2, "--") == 0) {
            // unknown long options are ignored
        } else {
            cl.start.image_path = a;  // the last plain argument wins
        }
    }
    return cl;
}

std::string version_answer() {
    return std::string(PRODUCT_NAME) + " " + VERSION;
}

}  // namespace pelorin
