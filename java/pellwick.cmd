@echo off
rem pellwick: the image thresholding tool, run from the jar beside this file.
rem The serial collector, as bin/pellwick passes it, but only when the user's
rem JVM variables are unset: one of them may pick a collector, and two would
rem stop the JVM (cmd has no safe way to read arbitrary option text).
setlocal
if defined JAVA_HOME (set "PELLWICK_JAVA=%JAVA_HOME%\bin\java") else (set "PELLWICK_JAVA=java")
set "PELLWICK_GC="
if not defined JAVA_TOOL_OPTIONS if not defined JDK_JAVA_OPTIONS set "PELLWICK_GC=-XX:+UseSerialGC"
"%PELLWICK_JAVA%" %PELLWICK_GC% -XX:-UsePerfData -Dpellwick.command=pellwick -jar "%~dp0pellwick.jar" %*
