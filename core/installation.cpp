#include "core/installation.h"
