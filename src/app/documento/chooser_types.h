#pragma once

// The shell's view of the program's own file chooser: the record with its
// mode, the purpose kept beside it and the result its window gives.

#include "src/sfogliatore/file_chooser.h"
