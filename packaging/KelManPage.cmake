# Writes kelmat's manual page from its own help texts: help2man makes the page from
# `kelmat --help`, and every subcommand's `--help` (walked through the "Subcommands:" lists, to
# any depth) becomes a part of the SUBCOMMANDS section, so that the page never lags the program.
#
# cmake -DKELMAT=<program> -DHELP2MAN=<help2man> -DVERSION=<x.y> -DSECTIONS=<kelmat.h2m>
#       -DOUTPUT=<kelmat.1> -P KelManPage.cmake

foreach(variable KELMAT HELP2MAN VERSION SECTIONS OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "KelManPage.cmake: ${variable} is not given")
  endif()
endforeach()

# The help text of `kelmat WORDS... --help`.
function(kel_help words out)
  execute_process(COMMAND ${KELMAT} ${words} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${words}")
    message(FATAL_ERROR "kelmat ${shown} --help failed (${status}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The subcommand names listed under "Subcommands:" in a help text.
function(kel_subcommands text out)
  set(names)
  set(inList FALSE)
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "Subcommands:")
      set(inList TRUE)
    elseif(inList AND line MATCHES "^  ([a-z0-9][a-z0-9-]*)( |$)")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(inList AND NOT line MATCHES "^   ")
      set(inList FALSE)
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Help text as roff lines shown as they are: backslashes and hyphens escaped, no line taken as
# a request.
function(kel_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(section "")
set(pending "")
kel_help("" topHelp)
kel_subcommands("${topHelp}" top)
foreach(name IN LISTS top)
  list(APPEND pending "${name}")
endforeach()
while(pending)
  list(POP_FRONT pending command)
  string(REPLACE " " ";" words "${command}")
  kel_help("${words}" help)
  kel_roff("${help}" shown)
  string(APPEND section ".SS \"kelmat ${command}\"\n.nf\n${shown}.fi\n")
  kel_subcommands("${help}" children)
  set(nested)
  foreach(child IN LISTS children)
    list(APPEND nested "${command} ${child}")
  endforeach()
  list(PREPEND pending ${nested})
endwhile()

get_filename_component(outputDir "${OUTPUT}" DIRECTORY)
set(include "${outputDir}/kelmat-subcommands.h2m")
file(WRITE "${include}" "[SUBCOMMANDS]\nEach subcommand's own help text (kelmat SUBCOMMAND \\-\\-help).\n${section}")

execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
    --version-string=${VERSION}
    "--name=material settings pages and the environment map generator"
    --section=1 --source=KelMat
    --include=${include} --include=${SECTIONS}
    --output=${OUTPUT} ${KELMAT}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status}): ${errors}")
endif()
