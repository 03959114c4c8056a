// Checks that the public headers stand on their own.
#include "model/model.h"
