#pragma once
// The host's tunnel callback record, `IZEV_TunnelEvents2` (core/CallbackRecords.h): a table of
// function pointers, each called only when set. The error and acknowledge entries are the
// library's own (filled when the library connects its events); the others are the host's
// (SetTunnelOnConnect, SetTunnelOnDisconnect, SetTunnelOnReceivePacket). The receive-packet entry is
// stored only; nothing calls it.
//
// Threading: the entries are read atomically on the tunnel's threads (connect, sender, receiver,
// listeners) while the host may set them; the record outlives every tunnel it is given to.
#include "core/CallbackRecords.h"
