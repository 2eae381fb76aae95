# Compares recognize-page's listing of one page with the engraver's listing (NAME.truth).
#
#   cmake -DRECOGNIZE=path/to/recognize-page -DPAGE=page.pbm -DTRUTH=page.truth
#         [-DFULL=clef,key,time] [-DFLOOR=note:33:2] -P truth_compare.cmake
#
# Prints, per kind of line (clef, key, time, rest, note, tie), how many of the truth's lines the recognition gave
# (matched as a multiset of whole lines) and how many it gave beyond them. Every kind named in FULL must match
# fully (nothing missed, nothing extra), and every KIND:MATCHED:EXTRA of FLOOR must match at least MATCHED lines
# with at most EXTRA beyond them, else the script fails: that is the regression floor of the CTest.

foreach(required RECOGNIZE PAGE TRUTH)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "truth_compare: ${required} not given")
  endif()
endforeach()

string(REPLACE "," ";" FULL "${FULL}")
string(REPLACE "," ";" FLOOR "${FLOOR}")
execute_process(COMMAND ${RECOGNIZE} ${PAGE} OUTPUT_VARIABLE recognized RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "recognize-page ${PAGE} failed (${status}): ${errors}")
endif()
file(READ ${TRUTH} truth)

# One list entry per line; ';' never occurs in either listing.
string(REGEX REPLACE "\n$" "" recognized "${recognized}")
string(REGEX REPLACE "\n$" "" truth "${truth}")
# The score marks the common-time and cut-time signs with numerator 0; the engraver prints 4/4 and 2/2 as those
# signs, and its listing gives the meter.
string(REGEX REPLACE "(^|\n)(time [0-9]+ [0-9]+) 0 4" "\\1\\2 4 4" recognized "${recognized}")
string(REGEX REPLACE "(^|\n)(time [0-9]+ [0-9]+) 0 2" "\\1\\2 2 2" recognized "${recognized}")
string(REPLACE "\n" ";" recognized_lines "${recognized}")
# The score marks a clef change with the clef's kind + 128; the engraver's listing gives the clef.
set(listed "")
foreach(line IN LISTS recognized_lines)
  if(line MATCHES "^(clef [0-9]+ [0-9]+) ([0-9]+)$" AND CMAKE_MATCH_2 GREATER 128)
    math(EXPR kind "${CMAKE_MATCH_2} - 128")
    set(line "${CMAKE_MATCH_1} ${kind}")
  endif()
  list(APPEND listed "${line}")
endforeach()
set(recognized_lines "${listed}")
string(REPLACE "\n" ";" truth_lines "${truth}")

get_filename_component(page_name ${PAGE} NAME_WE)
set(failures "")
foreach(kind clef key time rest note tie)
  set(wanted "")
  foreach(line IN LISTS truth_lines)
    if(line MATCHES "^${kind} ")
      list(APPEND wanted "${line}")
    endif()
  endforeach()
  set(given "")
  foreach(line IN LISTS recognized_lines)
    if(line MATCHES "^${kind} ")
      list(APPEND given "${line}")
    endif()
  endforeach()
  list(LENGTH wanted wanted_count)
  list(LENGTH given given_count)
  set(matched 0)
  set(missed "")
  foreach(line IN LISTS wanted)
    list(FIND given "${line}" at)
    if(at EQUAL -1)
      list(APPEND missed "${line}")
    else()
      list(REMOVE_AT given ${at})
      math(EXPR matched "${matched} + 1")
    endif()
  endforeach()
  list(LENGTH given extra_count)
  if(wanted_count GREATER 0)
    math(EXPR percent "(${matched} * 100 + ${wanted_count} / 2) / ${wanted_count}")
  else()
    set(percent "-")
  endif()
  message(STATUS "${page_name} ${kind}: ${matched} of ${wanted_count} (${percent}%), ${extra_count} extra")
  foreach(floor IN LISTS FLOOR)
    if(floor MATCHES "^${kind}:([0-9]+):([0-9]+)$")
      if(matched LESS ${CMAKE_MATCH_1} OR extra_count GREATER ${CMAKE_MATCH_2})
        list(APPEND failures "${kind}: ${matched} matched, ${extra_count} extra (floor ${CMAKE_MATCH_1}, at most ${CMAKE_MATCH_2})")
      endif()
    endif()
  endforeach()
  list(FIND FULL ${kind} must_match)
  if(NOT must_match EQUAL -1 AND (NOT matched EQUAL wanted_count OR NOT extra_count EQUAL 0))
    string(REPLACE ";" " | " missed_text "${missed}")
    string(REPLACE ";" " | " extra_text "${given}")
    list(APPEND failures "${kind}: missed [${missed_text}] extra [${extra_text}]")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " failure_text "${failures}")
  message(FATAL_ERROR "${page_name} no longer matches its truth:\n  ${failure_text}")
endif()
