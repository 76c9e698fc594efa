#include "imaging/codecs.h"
