// Moved to base/byte_io.cpp; compiled from there once the encoder target
// joins the format library.
#include "base/byte_io.cpp"
