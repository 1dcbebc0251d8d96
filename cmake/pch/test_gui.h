// Precompiled for the interface test programs.
#pragma once

#include "gui.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
