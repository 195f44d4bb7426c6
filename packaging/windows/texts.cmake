# Writes the zip's README.txt (the README's Windows section) and LICENSE.txt,
# with CR LF line ends, as Notepad before Windows 10 needs them.
#   cmake -DREADME=README.md -DLICENCE=copyright -DVERSION=2.0 -DOUTPUT=dir -P texts.cmake
file(READ ${README} text)
string(FIND "${text}" "\n## Windows\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no Windows section")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${text}" ${start} -1 section)
string(FIND "${section}" "\n## " end)
if(NOT end EQUAL -1)
    string(SUBSTRING "${section}" 0 ${end} section)
endif()
string(STRIP "${section}" section)
set(section "Zelto ${VERSION} for Windows\n\n${section}\n")
string(REPLACE "\n" "\r\n" section "${section}")
file(WRITE ${OUTPUT}/README.txt "${section}")

file(READ ${LICENCE} licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${OUTPUT}/LICENSE.txt "${licence}")
