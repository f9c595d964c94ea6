// Session control messages and presence against the loopback test server.
#include "engine_signin_support.h"

namespace {
} // namespace
