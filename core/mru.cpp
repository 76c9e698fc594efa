#include "core/mru.h"
