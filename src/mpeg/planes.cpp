#include "mpeg/planes.h"
