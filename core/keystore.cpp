#include "core/keystore.h"
