#include "drivepath.h"
