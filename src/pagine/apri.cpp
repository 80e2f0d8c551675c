/*
 * Forwards the Apri page's three buttons: a new image chooser, or a request for the new-image or
 * close-image document action.
 */
#include "src/pagine/apri.h"

#include "src/app/input.h"
#include "src/app/update.h"

namespace pelorin {

void apri_open_clicked(AppState& state) {
    open_image_chooser_for(state);
}

void apri_create_clicked(AppState& state) {
    request_document_action(state, document_action::NewImage{});
}

void apri_close_clicked(AppState& state) {
    request_document_action(state, document_action::CloseImage{});
}

}  // namespace pelorin
