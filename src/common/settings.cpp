#include "common/encoding_settings.h"
