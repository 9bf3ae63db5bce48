#pragma once

// Older name of the pool service's header.
#include "sensor/src/hal/smc0_pool.h"
