#pragma once

// Installed font faces as the font scan delivers them, the slot that carries
// the list to the main thread and the loaded face of the text tool.

#include "src/testo/font_scan.h"
