// Moved to base/byte_io.h (the byte source and sink are below the format
// library); this forwarder goes once the encoder includes the new place.
#pragma once
#include "base/byte_io.h"
