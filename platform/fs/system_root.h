#pragma once

#include "platform/base/system_root.h"
