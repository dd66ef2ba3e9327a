# The man page, from the text of --help: cmake -DHELP=FILE -DVERSION=V -DOUTPUT=FILE -P man_page.cmake
file(READ ${HELP} help)
# roff: backslashes doubled, and a line that begins with . or ' kept as text.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
file(WRITE ${OUTPUT} ".TH PELLWICK 1 \"\" \"pellwick ${VERSION}\" \"User Commands\"
.SH NAME
pellwick \\- choose a gray-level threshold and write the two-level mask
.SH SYNOPSIS
.B pellwick
[options] INPUT [OUTPUT]
.SH DESCRIPTION
.nf
${help}.fi
")
