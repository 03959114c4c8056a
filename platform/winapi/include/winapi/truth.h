// The truth values of BOOL results, as macros so that a later definition elsewhere does not clash.
#pragma once

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
