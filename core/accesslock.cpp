#include "core/accesslock.h"
