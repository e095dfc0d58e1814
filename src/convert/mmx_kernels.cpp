// Puts every named kernel into the library, also those that import and export never select.
#include "convert/mmx_kernels.h"
