#pragma once
// Where the input gets its DSD readers without knowing their classes.
#include "sacd/sacd_reader.hpp"

// The three readers, created empty; each lives in its own source file.
sacd_reader_t* make_sacd_disc_reader();
sacd_reader_t* make_dsdiff_reader();
sacd_reader_t* make_dsf_reader();
