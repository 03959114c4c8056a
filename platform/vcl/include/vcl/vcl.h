// The form library: everything a window program needs, in one include.
#pragma once

#include "vcl/application.h"
#include "vcl/buttons.h"
#include "vcl/controls.h"
#include "vcl/event_loop.h"
#include "vcl/ext_ctrls.h"
#include "vcl/file_ctrls.h"
#include "vcl/forms.h"
#include "vcl/gauges.h"
#include "vcl/property.h"
#include "vcl/std_ctrls.h"
#include "vcl/system.h"
