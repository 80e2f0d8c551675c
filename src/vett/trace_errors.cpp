#include "src/vett/trace_errors.h"

#include <cmath>
#include <cstdint>

#include "src/base/italian_article.h"

namespace pelorin {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::string reason(const trace::TraceError& error) {
    return std::visit(
        Overloaded{
            [](const trace::trace_error::Decode&) {
                return std::string("i dati dell'immagine non sono leggibili.");
            },
            [](const trace::trace_error::EmptyImage&) {
                return std::string("l'immagine è vuota.");
            },
            [](const trace::trace_error::TooLarge& e) {
                return "l'immagine di " + std::to_string(e.width) + " × " +
                       std::to_string(e.height) + " pixel è troppo grande (al massimo " +
                       std::to_string(e.limit_megapixels) +
                       " megapixel): rimpicciolila in «Modifica».";
            },
            [](const trace::trace_error::NotFlatLogo& e) {
                double pct = std::floor(e.share * 100.0);
                uint64_t whole = std::isfinite(pct) && pct > 0.0 ? uint64_t(pct) : 0;
                return "non è un logo a colori piatti (solo " + number_with_article(whole) +
                       "% delle zone piene ha pochi colori netti) e le sfumature "
                       "diventerebbero macchie. Scegli «Foto (molti colori)» o «Disegno a 16 "
                       "colori».";
            },
            [](const trace::trace_error::BadColour& e) {
                return "«" + e.text + "» non è un colore: scrivilo come #rrggbb.";
            },
            [](const trace::trace_error::TooManyAnchors& e) {
                return "verrebbero più di " + std::to_string(e.limit) +
                       " punti, troppi per un disegno che si possa usare. Alza «togli "
                       "macchioline», abbassa «colori» o scegli «Foto (pochi colori)» o "
                       "«Disegno a 6 colori».";
            },
            [](const trace::trace_error::Cancelled&) { return std::string("interrotta."); },
        },
        error);
}

}  // namespace

std::string trace_error_text(const trace::TraceError& error) {
    return "Vettorializzazione non riuscita: " + reason(error);
}

}  // namespace pelorin
