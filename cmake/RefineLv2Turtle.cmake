# Refines the description JUCE writes into the LV2 bundle, so that hosts file the pedal
# correctly and the bundle passes lv2_validate:
#  dsp.ttl      the plug-in's class is lv2:GatePlugin (hosts list it under Dynamics,
#               Gate), where JUCE writes only lv2:Plugin; it is a doap:Project, which
#               its doap:maintainer and doap:release require; the maker's e-mail is a
#               mailto: URI, where JUCE writes the bare address (which a Turtle reader
#               takes for a file path relative to the bundle).
#  ui.ttl       ui:noUserResize is a feature, not extension data, and opts:interface is
#               extension data, not a feature: each is listed only as what it is.
#  manifest.ttl JUCE lists the plug-in's single, nameless program as a preset with an
#               empty label and an undeclared property; hosts would show it as a blank
#               preset that does nothing, so it is left out.
# Usage: cmake -DBUNDLE=path/to/Name.lv2 -P RefineLv2Turtle.cmake
# Running it again on a refined bundle changes nothing.

if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "RefineLv2Turtle: no LV2 bundle at '${BUNDLE}'")
endif()

# Semicolons abound in Turtle, so the text is never passed around as a CMake list.
macro(read_turtle file)
  set(turtle_file "${BUNDLE}/${file}")
  file(READ "${turtle_file}" turtle)
  set(original "${turtle}")
endmacro()

macro(write_turtle)
  if(NOT turtle STREQUAL original)
    file(WRITE "${turtle_file}" "${turtle}")
  endif()
endmacro()

# Checks that the refined text holds (present) or no longer holds (absent) a snippet:
# a change in the Turtle JUCE writes fails the build instead of passing unrefined.
macro(expect presence text)
  string(FIND "${turtle}" "${text}" found)
  if(found EQUAL -1)
    set(held absent)
  else()
    set(held present)
  endif()
  if(NOT held STREQUAL "${presence}")
    message(FATAL_ERROR "RefineLv2Turtle: expected '${text}' to be ${presence} in ${turtle_file} after refining it; "
                        "has JUCE changed the Turtle it writes?")
  endif()
endmacro()

# The plug-in's own subject is the only one typed plainly "a lv2:Plugin ;".
read_turtle(dsp.ttl)
string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:GatePlugin , lv2:Plugin , doap:Project ;\n" turtle "${turtle}")
string(REGEX REPLACE "foaf:mbox <([^:<>]+@[^:<>]+)>" "foaf:mbox <mailto:\\1>" turtle "${turtle}")
expect(present "a lv2:GatePlugin , lv2:Plugin , doap:Project ;")
expect(present "foaf:mbox <mailto:")
write_turtle()

read_turtle(ui.ttl)
string(REPLACE "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;" turtle "${turtle}")
string(REGEX REPLACE "(lv2:optionalFeature\n\t\tui:[A-Za-z]+ ,)\n\t\topts:interface ," "\\1" turtle "${turtle}")
expect(absent "ui:noUserResize ,\n\t\tui:resize ;")
expect(absent "opts:interface ,\n\t\topts:options")
write_turtle()

# A preset block runs from its subject to its "state:state [ ... ] ." line.
read_turtle(manifest.ttl)
string(REGEX REPLACE "<[^>\n]*:preset[0-9]+>\n\ta pset:Preset [^\n]*\n(\t[^\n]*\n)*\tstate:state [^\n]*\n\n?" ""
       turtle "${turtle}")
expect(absent "pset:Preset")
write_turtle()
