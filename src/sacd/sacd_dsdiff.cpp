// Not built yet: a DSDIFF file never opens.
#include "sacd/reader_factory.hpp"

sacd_reader_t* make_dsdiff_reader() { return new sacd_reader_t; }
