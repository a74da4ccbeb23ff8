// Not built yet: a DSF file never opens.
#include "sacd/reader_factory.hpp"

sacd_reader_t* make_dsf_reader() { return new sacd_reader_t; }
