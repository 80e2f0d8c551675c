#pragma once

// The vectorise page's options live with the vectoriser's front end.

#include "src/vett/vector_options.h"
