// Not built yet: a disc image never opens.
#include "sacd/reader_factory.hpp"

sacd_reader_t* make_sacd_disc_reader() { return new sacd_reader_t; }
