#include "PipelineTestSupport.h"

#include <gtest/gtest.h>
