#pragma once

// Italian elision before a number: the article follows the sound of the
// number as it is read ("l'8%", "l'11%", "lo 0%", "il 20%").

#include <cstdint>
#include <string>

namespace pelorin {

// "il", "l'" or "lo": the masculine article before `n` read aloud.
const char* article_before_number(uint64_t n);

// The article and the number as one text: "l'87", "il 20", "lo 0".
std::string number_with_article(uint64_t n);

}  // namespace pelorin
