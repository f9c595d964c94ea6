#pragma once
// The host's shared library is one copy in the process: its classes are exported whole so that
// the host and the plug-in (built with hidden visibility) share one meta-object per class.
#include <QtGlobal>

#define TL_HOST_EXPORT Q_DECL_EXPORT
