# Writes the manual page OUTPUT from TEMPLATE, putting the "## Commands"
# section of README into it as roff: its paragraphs as paragraphs, each table
# as a subsection (the header's first cell its title) whose rows are tagged
# paragraphs, the words of the first cell in bold.
#   cmake -DREADME=... -DTEMPLATE=... -DVERSION=... -DMODULE_DIR=... -DOUTPUT=... -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${README}" readme)
string(FIND "${readme}" "\n## Commands\n" begin)
if(begin LESS 0)
  message(FATAL_ERROR "${README} has no \"## Commands\" section")
endif()
math(EXPR begin "${begin} + 13")
string(SUBSTRING "${readme}" ${begin} -1 section)
string(FIND "${section}" "\n## " end)
string(SUBSTRING "${section}" 0 ${end} section)

# roff's escape character first; then the characters a CMake list would take
# apart are held in stand-ins while the text is handled line by line.
string(REPLACE "\\" "\\e" section "${section}")
string(REPLACE ";" "<semicolon>" section "${section}")
string(REPLACE "[" "<open>" section "${section}")
string(REPLACE "]" "<close>" section "${section}")
string(REPLACE "\n" ";" lines "${section}")

# Code spans in bold, with their hyphens as minus signs (what is typed).
function(to_roff text out)
  set(result "")
  while(text MATCHES "^([^`]*)`([^`]*)`(.*)$")
    string(REPLACE "-" "\\-" code "${CMAKE_MATCH_2}")
    string(APPEND result "${CMAKE_MATCH_1}\\fB${code}\\fR")
    set(text "${CMAKE_MATCH_3}")
  endwhile()
  string(APPEND result "${text}")
  # A line that starts with a dot or an apostrophe would be a request.
  if(result MATCHES "^[.']")
    set(result "\\&${result}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(roff "")
set(new_paragraph TRUE)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    set(new_paragraph TRUE)
  elseif(line MATCHES "^\\|[-|: ]+\\|$")
    # the line under a table's header
  elseif(line MATCHES "^\\|(.*)\\|(.*)\\|$")
    string(STRIP "${CMAKE_MATCH_1}" words)
    string(STRIP "${CMAKE_MATCH_2}" meaning)
    to_roff("${words}" words)
    if(meaning STREQUAL "")
      string(APPEND roff ".SS ${words}\n")
    else()
      to_roff("${meaning}" meaning)
      string(APPEND roff ".TP\n${words}\n${meaning}\n")
    endif()
    set(new_paragraph TRUE)
  else()
    to_roff("${line}" text)
    if(new_paragraph)
      string(APPEND roff ".PP\n")
      set(new_paragraph FALSE)
    endif()
    string(APPEND roff "${text}\n")
  endif()
endforeach()

string(REPLACE "<semicolon>" ";" roff "${roff}")
string(REPLACE "<open>" "[" roff "${roff}")
string(REPLACE "<close>" "]" roff "${roff}")
string(STRIP "${roff}" COMMANDS)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
