#include "core/carrier.h"
