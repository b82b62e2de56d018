# Writes the datumshift(1) man page from the program's own help texts. Run at build time as
#   cmake -DPROGRAM=<datumshift> -DHELP2MAN=<help2man> -DINCLUDE=<static .h2m> -DWORK=<folder>
#         -DOUTPUT=<datumshift.1> -P DatumshiftManPage.cmake
# help2man turns `datumshift --help` and `--version` into the page; the help of every command
# (found in the "Subcommands:" lists, nested ones included) becomes its COMMANDS section.

# The program's help never depends on the data folder; an empty value counts as unset.
set(ENV{DATUMSHIFT_BASE_DIR} "")
set(ENV{LC_ALL} C)

# The help text of `datumshift <words>`, its own exit statuses included.
function(command_help words out)
  separate_arguments(args UNIX_COMMAND "${words}")
  execute_process(COMMAND "${PROGRAM}" ${args} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "datumshift ${words} --help failed (${status}): ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The command names listed under "Subcommands:" in a help text (two blanks, then the name).
function(subcommands text out)
  set(names)
  if(text MATCHES "\nSubcommands:\n(.*)$")
    string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^  ([a-z][a-z0-9_-]*)( |$)")
        list(APPEND names "${CMAKE_MATCH_1}")
      elseif(line STREQUAL "")
        break()
      endif()
    endforeach()
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Help text as roff inside .nf/.fi: backslashes escaped, and lines that roff or help2man would read
# as requests or section headers (starting with . ' [ /) guarded.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'[/])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

command_help("" top)
subcommands("${top}" queue)
set(page "[COMMANDS]\n")
while(queue)
  list(POP_FRONT queue words)
  command_help("${words}" help)
  subcommands("${help}" nested)
  foreach(name IN LISTS nested)
    list(APPEND queue "${words} ${name}")
  endforeach()
  roff_text("${help}" help)
  string(APPEND page ".SS \"datumshift ${words}\"\n.nf\n${help}\n.fi\n")
endwhile()
file(WRITE "${WORK}/commands.h2m" "${page}")

# The version line alone: the rest of `--version` (the instruction set of this processor) says
# nothing about the program that a page installed on other machines should print.
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version_text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "datumshift --version failed (${status})")
endif()
string(REGEX REPLACE "\n.*$" "" version_line "${version_text}")

execute_process(COMMAND "${HELP2MAN}" --no-info --section=1 "--version-string=${version_line}"
    "--name=transform coordinates between the global frame and named local datums"
    "--include=${INCLUDE}" "--include=${WORK}/commands.h2m" "--output=${OUTPUT}" "${PROGRAM}"
  RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status}): ${error}")
endif()
