#include "core/ansi.h"
