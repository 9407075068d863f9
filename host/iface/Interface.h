// The host's whole view of the plug-in interface, in one include; its names are visible in namespace host.
#pragma once

#include "iface/Message.h"
#include "iface/ResourceIds.h"
#include "iface/Suites.h"
#include "iface/Types.h"

namespace host {
using namespace iface;
}  // namespace host
