#include "core/listfile.h"
