// Precompiled for the test programs over the platform layer.
#pragma once

#include "core.h"

#include <gtest/gtest.h>
