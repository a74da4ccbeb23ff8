# Writes OUTPUT: the text `tessaly --version` prints, VERSION and, in a git
# checkout, the commit (with "-dirty" when the tree has changes). The file is
# rewritten only when the text changes.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P version_text.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12 --exclude=*
  OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(text "${VERSION}")
if(NOT failed AND commit)
  string(APPEND text " (commit ${commit})")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "#pragma once
// Made by cmake/version_text.cmake at every build.
constexpr const char* tessaly_version_text = \"@text@\";
" @ONLY)
