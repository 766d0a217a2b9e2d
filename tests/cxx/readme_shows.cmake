# Fails unless the README shows a file as it is, so that the code a reader copies from it
# is the code the tests build and run:
#   cmake -DREADME=<README.md> -DFILE=<file> -P readme_shows.cmake
file(READ "${README}" readme)
file(READ "${FILE}" text)
string(FIND "${readme}" "${text}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${FILE} as it is")
endif()
